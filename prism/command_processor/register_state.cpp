/*
 * Holds the one global register record and resets it to its default values.
 */
#include "prism/command_processor/register_state.h"

namespace prism::command_processor {

RegisterState g_register_state;

void reset_register_state() { g_register_state = RegisterState{}; }

}  // namespace prism::command_processor
