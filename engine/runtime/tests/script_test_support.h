#pragma once
// Helpers of the script runtime tests: a builder that assembles function
// records byte by byte, a scriptable native object, and a kernel fixture that
// captures the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/runtime/game_module.h"
#include "engine/runtime/script_bytecode.h"
#include "engine/runtime/shared/script_value.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace script_test {

// A function record: return type, marker, name, then code from the 'H' at
// offset 0. Jump operands are placed with labels.
class Record {
public:
    using Label = std::size_t;

    Record(const char* name, std::uint8_t returnType = script_type::Number) {
        bytes_.push_back(returnType);
        bytes_.push_back(kIdentifierMarker);
        raw(name);
        codeStart_ = bytes_.size();
        op(script_op::ScopeOpen);
    }

    Record& op(std::uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    Record& ops(std::initializer_list<std::uint8_t> bs) {
        for (std::uint8_t b : bs) op(b);
        return *this;
    }
    // NUL-terminated text.
    Record& raw(const char* text) {
        for (const char* p = text; *p; ++p) bytes_.push_back(std::uint8_t(*p));
        bytes_.push_back(0);
        return *this;
    }
    Record& param(std::uint8_t type, const char* name) {
        return op(script_op::Parameter).op(type).op(kIdentifierMarker).raw(name);
    }
    Record& num(const char* text) { return op(script_op::PushNumber).raw(text); }
    Record& var(const char* name) { return op(script_op::PushVariable).raw(name); }
    Record& str(const char* text) { return op(script_op::PushString).raw(text); }
    Record& declare(std::uint8_t type, std::initializer_list<const char*> names) {
        op(script_op::Declare).op(type);
        for (const char* n : names) op(kIdentifierMarker).raw(n);
        return op(script_op::ListEnd);
    }
    // result -> name[.member] with an optional operator ('a' .. 'e').
    Record& assign(const char* name, const char* member = nullptr, std::uint8_t oper = 0) {
        op(script_op::Assign).op(kIdentifierMarker).raw(name);
        if (member) op(script_op::Member).raw(member);
        if (oper) op(script_op::AssignOperator).op(oper);
        return *this;
    }
    // name = <number>;
    Record& set(const char* name, const char* number) { return num(number).op(script_op::ToResult).assign(name); }
    Record& member(const char* m) { return op(script_op::Member).raw(m); }
    // 'C', the arguments pushed by `args`, the call, 'F'.
    template <typename Args>
    Record& callSelf(const char* method, Args args, bool spawn = false) {
        op(script_op::CallBegin);
        keepApart();
        args(*this);
        if (spawn) op(script_op::Spawn);
        op(script_op::CallSelf).op(kIdentifierMarker).raw(method);
        keepApart();
        return op(script_op::CallEnd);
    }
    Record& callSelf(const char* method) {
        return callSelf(method, [](Record&) {});
    }
    template <typename Args>
    Record& callVar(const char* variable, const char* method, Args args, bool spawn = false) {
        op(script_op::CallBegin);
        keepApart();
        args(*this);
        if (spawn) op(script_op::Spawn);
        op(script_op::CallVariable).op(kIdentifierMarker).raw(variable);
        op(kIdentifierMarker).raw(method);
        keepApart();
        return op(script_op::CallEnd);
    }
    // Calls made from here on have a jump to the next byte after their start
    // and before their end, so that each of their steps runs on its own.
    Record& callsApart() {
        callsApart_ = true;
        return *this;
    }
    Record& callVar(const char* variable, const char* method) {
        return callVar(variable, method, [](Record&) {});
    }
    // return <expression already pushed>;
    Record& ret() { return op(script_op::ToResult).op(script_op::Return); }
    // The closing 'I' ']' of a compiled function.
    Record& end() { return op(script_op::ScopeClose).op(script_op::Return); }

    Label label() {
        labels_.push_back(kUnbound);
        return labels_.size() - 1;
    }
    Record& bind(Label l) {
        labels_[l] = offset();
        return *this;
    }
    Record& jump(std::uint8_t opcode, Label l) {
        op(opcode);
        fixups_.push_back({bytes_.size(), l});
        for (int i = 0; i < 4; ++i) op(0);
        return *this;
    }
    Record& jumpTo(std::uint8_t opcode, std::uint32_t offset) {
        op(opcode);
        std::uint8_t b[4];
        writeScriptU32(b, offset);
        for (std::uint8_t x : b) op(x);
        return *this;
    }
    // while (<cond>) <body>, as the compiler lays it out.
    template <typename Cond, typename Body>
    Record& loop(Cond cond, Body body) {
        Label exit = label(), start = label();
        jump(script_op::SetBreak, exit);
        jump(script_op::SetContinue, start);
        bind(start);
        cond(*this);
        op(script_op::ToResult);
        jump(script_op::JumpIfFalse, exit);
        body(*this);
        jump(script_op::Jump, start);
        return bind(exit);
    }
    // if (<cond>) <then> [else <otherwise>]
    template <typename Cond, typename Then, typename Else>
    Record& when(Cond cond, Then then, Else otherwise) {
        Label other = label(), done = label();
        cond(*this);
        op(script_op::ToResult);
        jump(script_op::JumpIfFalse, other);
        then(*this);
        jump(script_op::Jump, done);
        bind(other);
        otherwise(*this);
        return bind(done);
    }

    std::uint32_t offset() const { return std::uint32_t(bytes_.size() - codeStart_); }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out = bytes_;
        for (const Fixup& f : fixups_) writeScriptU32(&out[f.at], labels_[f.label]);
        return out;
    }
    // Hands the record to the kernel.
    void load() const {
        std::vector<std::uint8_t> b = bytes();
        v_ScriptKernel_newFunction(b.data(), int(b.size()));
    }

private:
    static constexpr std::uint32_t kUnbound = 0xFFFFFFFFu;
    struct Fixup {
        std::size_t at;
        Label label;
    };
    void keepApart() {
        if (callsApart_) jumpTo(script_op::Jump, offset() + 5);
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t codeStart_ = 0;
    bool callsApart_ = false;
    std::vector<std::uint32_t> labels_;
    std::vector<Fixup> fixups_;
};

// A scriptable native object of type "Obj": calls go to the script function
// "Obj::<method>", then to a native method, then to a global function;
// values are a small name table.
struct TestObject {
    v_ScriptObject script{&kTable};
    int refs = 1;
    bool dead = false;
    std::map<std::string, v_ScriptValue> values;
    bool acceptsSets = true;

    v_ScriptObject* obj() { return &script; }

    // `script` is the first member.
    static TestObject* of(v_ScriptObject* o) { return reinterpret_cast<TestObject*>(o); }
    static void ref(v_ScriptObject* o) { ++of(o)->refs; }
    static void deref(v_ScriptObject* o) { --of(o)->refs; }
    static bool isDead(v_ScriptObject* o) { return of(o)->dead; }
    static bool callMethod(v_ScriptObject* o, const char* method, int count, v_ScriptValue* args,
                           v_ScriptThread** thread) {
        std::string full = std::string("Obj::") + method;
        if (v_ScriptKernel_callMethod(*thread, o, full.c_str(), count, args)) return true;
        return v_ScriptObject__sGlobalCall(method, count, args, *thread);
    }
    static bool getValue(v_ScriptObject* o, v_ScriptValue* result, const char* name) {
        auto it = of(o)->values.find(name);
        if (it == of(o)->values.end()) return false;
        result->assign(it->second);
        return true;
    }
    static bool setValue(v_ScriptObject* o, const char* name, v_ScriptValue* value) {
        if (!of(o)->acceptsSets) return false;
        of(o)->values[name].assign(*value);
        return true;
    }
    static bool isType(v_ScriptObject*, const char* name) { return std::strcmp(name, "Obj") == 0; }
    static constexpr v_ScriptObjectTable kTable = {ref, deref, isDead, callMethod, getValue, setValue, isType};
};

// Initialises the kernel and collects the log lines with their colour codes.
class KernelTest : public ::testing::Test {
protected:
    static inline std::vector<std::string>* sLines = nullptr;
    static void capture(const char* line) { sLines->push_back(line); }

    void SetUp() override {
        sLines = &lines;
        module.rules_log = capture;
        gGameModule = &module;
        v_ScriptKernel_initialize();
    }
    void TearDown() override {
        for (v_ScriptThread* t : threads) u_Refcount_deref(t);
        threads.clear();
        v_ScriptKernel_shutdown();
        gGameModule = nullptr;
        sLines = nullptr;
    }

    // A new thread, released by the fixture.
    v_ScriptThread* thread() {
        v_ScriptThread* t = *v_ScriptKernel_newThread();
        threads.push_back(t);
        return t;
    }
    // Starts Obj::<name> on a new thread with self `o`.
    v_ScriptThread* start(const char* name, std::vector<v_ScriptValue> args = {}) {
        v_ScriptThread* t = thread();
        std::string full = std::string("Obj::") + name;
        v_ScriptKernel_callMethod(t, self.obj(), full.c_str(), int(args.size()), args.empty() ? nullptr : args.data());
        return t;
    }
    bool logged(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    std::string log() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }

    GameModule module{};
    std::vector<std::string> lines;
    std::vector<v_ScriptThread*> threads;
    TestObject self;
};

inline v_ScriptValue number(float n) {
    v_ScriptValue v;
    v.setNumber(n);
    return v;
}
inline v_ScriptValue text(const char* s) {
    v_ScriptValue v;
    v.setString(s);
    return v;
}
inline v_ScriptValue vec(float x, float y, float z, float w = 1.0f) {
    v_ScriptValue v;
    v.setVector4(x, y, z, w);
    return v;
}

// A value as the tests compare it: its type and contents in a short text.
inline std::string describe(const v_ScriptValue& v) {
    char buf[128];
    switch (v.type) {
    case v_ScriptValue::None: return "none";
    case v_ScriptValue::Number: std::snprintf(buf, sizeof buf, "n:%g", double(v.payload.number)); return buf;
    case v_ScriptValue::String: return v.payload.text ? std::string("s:") + v.payload.text : "s:(null)";
    case v_ScriptValue::Handle: return v.object ? "h:object" : "h:null";
    case v_ScriptValue::Vector:
        std::snprintf(buf, sizeof buf, "v:%g,%g,%g,%g", double(v.payload.v[0]), double(v.payload.v[1]),
                      double(v.payload.v[2]), double(v.payload.v[3]));
        return buf;
    default: return "other";
    }
}

}  // namespace script_test
