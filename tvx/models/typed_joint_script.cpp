// The natives of the script class "Joint": a call writes the calling
// thread's result and succeeds, unless its arguments are of the wrong
// number or kind.
#include <algorithm>
#include <cmath>

#include "tvx/models/typed_joint.h"

namespace {

qx_Joint* self(v_ScriptObject* object) { return static_cast<qx_Joint*>(object); }
v_ScriptValue* result(v_ScriptThread** thread) { return thread && *thread ? v_ScriptThread_getResult(*thread) : nullptr; }

bool giveNumber(v_ScriptThread** thread, float n) {
    if (v_ScriptValue* r = result(thread)) r->setNumber(n);
    return true;
}
bool giveJoint(v_ScriptThread** thread, ModelJoint* joint) {
    auto* typed = dynamic_cast<qx_Joint*>(joint);
    if (v_ScriptValue* r = result(thread)) r->setObject(typed ? static_cast<v_ScriptObject*>(typed) : nullptr);
    return true;
}
bool giveVector(v_ScriptThread** thread, const vec3& v) {
    if (v_ScriptValue* r = result(thread)) r->setVector(v.x, v.y, v.z);
    return true;
}
bool giveText(v_ScriptThread** thread, const char* text) {
    if (v_ScriptValue* r = result(thread)) r->setString(text);
    return true;
}
bool oneNumber(int count, const v_ScriptValue* args) { return count == 1 && args && args[0].type == v_ScriptValue::Number; }

// Truncated towards zero and held to [0, last].
int32_t clampedIndex(float n, int32_t last) {
    const double t = std::trunc(double(n));
    if (!(t > 0)) return 0;
    return t >= double(last) ? last : int32_t(t);
}

bool scriptNumLinks(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) { return giveNumber(t, float(self(o)->numLinks())); }
bool isDummy(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) {
    return giveNumber(t, self(o)->getJointType() == qx_Joint::kPlain ? 1.0f : 0.0f);
}
bool scriptGetLink(v_ScriptObject* o, int n, v_ScriptValue* a, v_ScriptThread** t) {
    if (!oneNumber(n, a)) return false;
    const double i = std::trunc(double(a[0].payload.number));
    qx_Joint* link = i >= 0 && i < self(o)->numLinks() ? self(o)->getLink(int32_t(i)) : nullptr;
    return giveJoint(t, link);
}
bool getPos(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) {
    return giveVector(t, self(o)->world().forward.position);
}
bool getLocalPos(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) {
    return giveVector(t, self(o)->local().forward.position);
}
bool getMatrixColumn(v_ScriptObject* o, int n, v_ScriptValue* a, v_ScriptThread** t) {
    if (!oneNumber(n, a)) return false;
    return giveVector(t, self(o)->world().forward.rotation.column(clampedIndex(a[0].payload.number, 2)));
}
bool getTextParams(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) {
    return giveText(t, self(o)->getText().c_str());
}
bool getSubJoint(v_ScriptObject* o, int n, v_ScriptValue* a, v_ScriptThread** t) {
    if (n != 1 || !a || a[0].type != v_ScriptValue::String) return false;
    return giveJoint(t, a[0].payload.text ? self(o)->findByName(a[0].payload.text) : nullptr);
}
bool getParent(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) {
    return giveJoint(t, dynamic_cast<ModelJoint*>(self(o)->parent()));
}
bool getChild(v_ScriptObject* o, int n, v_ScriptValue* a, v_ScriptThread** t) {
    if (!oneNumber(n, a)) return false;
    const CSystemList& children = self(o)->children();
    if (children.count() == 0) return giveJoint(t, nullptr);
    const int32_t i = clampedIndex(a[0].payload.number, children.count() - 1);
    return giveJoint(t, dynamic_cast<ModelJoint*>(children.at(i)));
}
bool numChildren(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) {
    return giveNumber(t, float(self(o)->children().count()));
}
bool flagResult(v_ScriptObject* o, v_ScriptThread** t, uint32_t bit) {
    return giveNumber(t, (self(o)->jointFlags() & bit) ? 1.0f : 0.0f);
}
bool isDisabled(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) { return flagResult(o, t, ModelJoint::kDisabled); }
bool disable(v_ScriptObject* o, int n, v_ScriptValue* a, v_ScriptThread** t) {
    self(o)->setDisabled(oneNumber(n, a) ? a[0].payload.number != 0.0f : true);
    if (v_ScriptValue* r = result(t)) r->setNumber(1.0f);
    return true;
}
bool castsShadows(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) {
    return flagResult(o, t, ModelJoint::kCastsShadows);
}
bool isDynamic(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) { return flagResult(o, t, ModelJoint::kDynamic); }
bool getName(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) { return giveText(t, self(o)->name().c_str()); }

bool getMapEntity(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** t) {
    auto* joint = dynamic_cast<qx_MapEntityJoint*>(self(o));
    if (v_ScriptValue* r = result(t)) r->setObject(joint ? joint->mapEntityScript() : nullptr);
    return true;
}

}  // namespace

void qx_Joint::registerScriptFunctions() {
    static const struct {
        const char* name;
        ScriptMethodFunction fn;
    } kMethods[] = {
        {"Joint::numLinks", scriptNumLinks},       {"Joint::isDummy", isDummy},
        {"Joint::getLink", scriptGetLink},         {"Joint::getPos", getPos},
        {"Joint::getLocalPos", getLocalPos}, {"Joint::getMatrixColumn", getMatrixColumn},
        {"Joint::getTextParams", getTextParams}, {"Joint::getSubJoint", getSubJoint},
        {"Joint::getParent", getParent},     {"Joint::getChild", getChild},
        {"Joint::numChildren", numChildren}, {"Joint::isDisabled", isDisabled},
        {"Joint::disable", disable},         {"Joint::castsShadows", castsShadows},
        {"Joint::isDynamic", isDynamic},     {"Joint::getName", getName},
        {"MapEntityJoint::getMapEntity", getMapEntity},
    };
    for (const auto& m : kMethods) v_ScriptObject_registerMethodFunction(m.name, m.fn);
}
