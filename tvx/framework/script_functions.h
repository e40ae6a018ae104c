#pragma once
// The native functions every game script may call by name: vector
// arithmetic on script vectors, an angle, a rotation quaternion, seven
// numeric functions, a type test, the frame's game time and the calling
// thread's own object.
//
// Scripts rely on the numeric functions' degree convention exactly as it
// is: each takes its argument as degrees and gives its result in degrees,
// the square root included, so sin(90) is 57.29578 and sqrt(4) is 15.13879.
// Do not "fix" them.

// Registers (or registers again, replacing) the 23 functions.
void registerFrameworkScriptFunctions();
