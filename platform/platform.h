#pragma once
// The platform layer: the one boundary between the system and the machine
// it runs on. Only the files of this folder know it is Linux, and only they
// include operating-system, SDL or window-system headers; engine and game
// code call plat:: through the headers below (the OpenGL API headers are
// the one exception, and only for the renderer's function table: GL itself
// is reached through the GL driver's entry points, never linked).
//
// Devices come in two forms, chosen once at start-up by device_forms.h
// (an explicit choice, the VORN_DEVICES variable, or automatically the
// null form when no display is named):
// - window and input (window.h): SDL2 windows with their input, fullscreen
//   switching, cursor clipping, gamma ramp and display modes, or windows
//   that keep only their size and never deliver input;
// - GL driver and contexts (gl_driver.h): the system's GL library through
//   SDL2, or nothing that loads, so the renderer reports its error key;
// - audio output (audio_output.h): an SDL2 audio device fed through its
//   queue, or an output that drains at the playing rate and sounds nothing;
//   the real form falls back to it on a machine without an audio device.
// Vendor-extension stand-ins for GL belong in platform/gl/, behind the GL
// driver's entry-point lookup.
#include "platform/audio_output.h"
#include "platform/channels.h"
#include "platform/clock.h"
#include "platform/crash_signals.h"
#include "platform/device_forms.h"
#include "platform/disk_space.h"
#include "platform/environment.h"
#include "platform/file_streams.h"
#include "platform/files.h"
#include "platform/folder_scan.h"
#include "platform/fpu_control.h"
#include "platform/gl_driver.h"
#include "platform/mailslots.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/pipes.h"
#include "platform/process.h"
#include "platform/process_watch.h"
#include "platform/profile_strings.h"
#include "platform/program_version.h"
#include "platform/registry.h"
#include "platform/sleep.h"
#include "platform/sockets.h"
#include "platform/std_streams.h"
#include "platform/system_info.h"
#include "platform/temporary_files.h"
#include "platform/wall_time.h"
#include "platform/window.h"
