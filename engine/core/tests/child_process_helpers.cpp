// The forked-child helpers of the engine library's tests, built into this test program too.
#include "engine/lib/tests/child_process_helpers.cpp"
