#pragma once
// The effect type of a description keyword ("Effect", "EffectLauncher" ...,
// compared exactly), with one reference, or null for a keyword that names no
// kind built here ("VSMParticleEffect" is known and makes none). The game
// creates its top-level effect blocks with it; a type creates its nested
// blocks with itself as the template.
class qx_EffectType;
class wire_Object;

qx_EffectType* createEffectTypeOfKind(const char* keyword, const char* name, wire_Object* scene,
                                      qx_EffectType* templateType);
