// <webgpu/webgpu.h> for the imgui WebGPU backend: the kit's declarations of the prebuilt library.
#pragma once
#include "../../../webgpu/wgpu_decls.h"
