/*
 * An empty registration: the command set is left as it was.
 */
#include "speaker/commands/audio_commands.hpp"

namespace halvora::speaker {
void register_audio_commands(shell::CommandSet&) {}
}
