// FormatFloat lives in the engine library; this header keeps it reachable as pirlev::FormatFloat.
#pragma once
#include "engine/lib/format_float.h"
namespace pirlev { using tavrix::FormatFloat; }
