#pragma once
// The shell's argument reader: takes one keyed argument out of a call's payload, or says in the
// customary wording why it cannot.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "shell/invoke.h"

namespace shell {

// Accepts a JSON object whose `key` holds a whole number from 0 to 4294967295. Any refusal reads
// "invalid args `KEY` for command `COMMAND`: " followed by the reason.
platform::Expected<std::uint32_t, std::string> read_u32_argument(std::string_view command,
                                                                 std::string_view key,
                                                                 const Payload& payload);

}  // namespace shell
