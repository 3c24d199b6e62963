#pragma once
// Every record and block of the M2 offset images, with their codecs.
#include "formats/m2/anim_buffers.h"
#include "formats/m2/chunk_payloads.h"
#include "formats/m2/header_check.h"
#include "formats/m2/root.h"
#include "formats/m2/skeleton_parts.h"
#include "formats/m2/skin.h"
