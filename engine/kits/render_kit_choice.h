#pragma once
// Which render kit a driver gets. The kits are tried in order of preference,
// each only when its requirement test passes and it builds completely; the
// GL kit takes whatever is left. A kit can be forced by name (the variable
// VORN_RENDER_KIT), so each one can be tried on any machine: "r300" (ARB
// fragment programs), "r250" (ATI fragment shader), "nv20" (register
// combiners and texture shaders) or "gl". A forced kit that does not fit
// the driver gives way to the next in order.
class r_RenderKit;

constexpr const char* kRenderKitVariable = "VORN_RENDER_KIT";

// The new kit, its installation logged; null when none can be allocated.
// `forced` may be null or empty (choose by the driver).
r_RenderKit* chooseRenderKit(const char* forced);
