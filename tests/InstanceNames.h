#pragma once

// Names for the instances of a value-parameterized test, made from the words that describe each
// case: "another program's database, in write-ahead mode" becomes
// AnotherProgramsDatabaseInWriteAheadMode (an apostrophe is left out within its word). GoogleTest
// takes only letters, digits and underscores in a name and refuses two instances of one name.
#include <cctype>
#include <string>

inline std::string InstanceName(const char *words)
{
    std::string name;
    bool wordStarts = true;
    for (const char *c = words; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '\'')
            continue;
        if (!std::isalnum(byte)) {
            wordStarts = true;
            continue;
        }
        name += wordStarts ? static_cast<char>(std::toupper(byte)) : static_cast<char>(byte);
        wordStarts = false;
    }
    return name;
}
