// The argument reader's answers for `minutes`.

#include "shell/args.h"

#include <gtest/gtest.h>

namespace {

// The prefix every refusal carries; table cases keep only the reason after it, and the check at
// the end of the loop puts the two back together.
const std::string OPENING = "invalid args `minutes` for command `set_monitor_timeout`: ";

// Every call here names command "set_monitor_timeout" and key "minutes", which is why all expected
// errors start with OPENING.
platform::Expected<std::uint32_t, std::string> read(const shell::Payload& payload) {
    return shell::read_u32_argument("set_monitor_timeout", "minutes", payload);
}

// If the variant holds a uint32_t, the read must succeed with that value; if it holds a const
// char*, the read must fail with OPENING followed by that text.
struct ArgsCase {
    const char* payload;                                // JSON text
    std::variant<std::uint32_t, const char*> expected;  // the value, or the reason after the opening
};

TEST(ArgumentReader, Table) {
    // Any payload that is not an object holding the exact key "minutes" gets this reason. The key
    // is case-sensitive and a trailing space makes it a different key, as the last seven cases
    // show.
    const char* missing = "command set_monitor_timeout missing required key minutes";
    // Both ends of u32 are accepted, and other keys in the object are ignored. 4294967296 is
    // refused as an integer value. Numbers beyond 64-bit range, such as 18446744073709551616,
    // parse as floating point and are refused as a type, so -9223372036854775809 shows its rounded
    // value. Whole floats such as 10.0 and 1e1 are still refused.
    const ArgsCase cases[] = {
        {R"({"minutes":0})", 0u},
        {R"({"minutes":10})", 10u},
        {R"({"minutes":4294967295})", 4294967295u},
        {R"({"other":true,"minutes":5,"Minutes":7})", 5u},
        {R"({"minutes":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"minutes":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected u32"},
        {R"({"minutes":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"minutes":-9223372036854775808})",
         "invalid value: integer `-9223372036854775808`, expected u32"},
        {R"({"minutes":18446744073709551616})",
         "invalid type: floating point `18446744073709551616`, expected u32"},
        {R"({"minutes":-9223372036854775809})",
         "invalid type: floating point `-9223372036854775808`, expected u32"},
        {R"({"minutes":10.0})", "invalid type: floating point `10`, expected u32"},
        {R"({"minutes":1e1})", "invalid type: floating point `10`, expected u32"},
        {R"({"minutes":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"minutes":0.1})", "invalid type: floating point `0.1`, expected u32"},
        {R"({"minutes":1e-7})", "invalid type: floating point `0.0000001`, expected u32"},
        {R"({"minutes":1e21})", "invalid type: floating point `1000000000000000000000`, expected u32"},
        {R"({"minutes":4294967296.5})", "invalid type: floating point `4294967296.5`, expected u32"},
        {R"({"minutes":-0.0})", "invalid type: floating point `-0`, expected u32"},
        {R"({"minutes":"10"})", R"(invalid type: string "10", expected u32)"},
        {R"({"minutes":"a\"b\\c\n한"})", R"(invalid type: string "a\"b\\c\n한", expected u32)"},
        {R"({"minutes":true})", "invalid type: boolean `true`, expected u32"},
        {R"({"minutes":false})", "invalid type: boolean `false`, expected u32"},
        {R"({"minutes":null})", "invalid type: null, expected u32"},
        {R"({"minutes":[1]})", "invalid type: sequence, expected u32"},
        {R"({"minutes":{"minutes":1}})", "invalid type: map, expected u32"},
        {R"({})", missing},
        {R"({"Minutes":5})", missing},
        {R"({"minutes ":5})", missing},
        {R"([5])", missing},
        {R"(5)", missing},
        {R"(null)", missing},
        {R"("minutes")", missing},
    };
    // Each payload is parsed from its JSON text here, so the reader sees the number kinds
    // nlohmann::json chooses for it.
    for (const auto& c : cases) {
        auto result = read(nlohmann::json::parse(c.payload));
        if (const auto* value = std::get_if<std::uint32_t>(&c.expected)) {
            // ASSERT rather than EXPECT stops the test before *result is read on failure, and the
            // message prints the reader's reason.
            ASSERT_TRUE(result) << c.payload << ": " << result.error();
            EXPECT_EQ(*result, *value) << c.payload;
        } else {
            ASSERT_FALSE(result) << c.payload;
            EXPECT_EQ(result.error(), OPENING + std::get<const char*>(c.expected)) << c.payload;
        }
    }
}

// A bytes payload is refused with one fixed reason, whether it is empty or would parse as JSON
// ("{}").
TEST(ArgumentReader, RawBytesAreRefused) {
    for (const auto& bytes : {shell::RawBytes{}, shell::RawBytes{'{', '}'}}) {
        auto result = read(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  OPENING +
                      "command set_monitor_timeout expected a value for key minutes but the IPC "
                      "call used a bytes payload");
    }
}

// Values built in code rather than parsed: a signed integer that is not negative is still a number
// the reader can take.
TEST(ArgumentReader, SignedStorageOfWholeNumbers) {
    // Built in code, a signed 7 is accepted, and a signed 4294967296 gets the same text as the
    // parsed unsigned one.
    EXPECT_EQ(*read(nlohmann::json{{"minutes", std::int64_t{7}}}), 7u);
    EXPECT_EQ(read(nlohmann::json{{"minutes", std::int64_t{4294967296}}}).error(),
              OPENING + "invalid value: integer `4294967296`, expected u32");
}

}  // namespace
