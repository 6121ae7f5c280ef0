#include "main/settings/profile_format.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "main/settings/profile_file.hpp"
#include "tests/settings/profile_conformance.hpp"
#include "tests/support/files.hpp"

namespace kw {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(KW_TEST_DATA) + "/profile/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FindProfileValue, ReadsAsTheProfileFunctionsDo) {
    for (const conformance::ReadCase& c : conformance::readCases()) {
        if (c.file.starts_with("\xFF\xFE") || c.file.starts_with("\xFE\xFF")) continue;  // UTF-16
        if (c.utf8) continue;  // which bytes are UTF-8 is the store's to tell
        EXPECT_EQ(findProfileValue(c.file, c.section, c.key), c.value) << c.name;
    }
}

TEST(SetProfileValue, ChangesOnlyTheLineOfTheKey) {
    for (const conformance::WriteCase& c : conformance::writeCases()) {
        SCOPED_TRACE(c.name);
        if (c.utf16) continue;
        const std::string input = c.input ? fixture(std::string(c.input) + ".dat") : "";
        const std::string written = setProfileValue(input, c.section, c.key, c.value);
        EXPECT_EQ(written, fixture(std::string(c.expected) + ".expected.dat"));
        EXPECT_EQ(findProfileValue(written, c.section, c.key), c.readBack);
    }
}

// A second write of the same value finds the file as the first one left it, whatever line ends
// the file mixes; a CR-ended new line must not fuse with an empty LF line behind it.
TEST(SetProfileValue, WritingTheSameValueAgainChangesNoByte) {
    const char* const files[] = {
        "",
        "[General]\rPort=278\r",
        "[General]\rPort=278\r\n\n",
        "[General]\r[Captions]\nChn_0=Lampe\n3BC\r\n\n",
        "[Captions]\nChn_3=alt\n\n[General]\rPort=278",
        "[Captions]\r\nChn_3=alt\r\n",
        "[Captions]",
    };
    for (const char* file : files) {
        SCOPED_TRACE(testing::PrintToString(std::string(file)));
        const std::string once = setProfileValue(file, "Captions", "Chn_3", "Pumpe");
        EXPECT_EQ(setProfileValue(once, "Captions", "Chn_3", "Pumpe"), once);
        EXPECT_EQ(findProfileValue(once, "Captions", "Chn_3"), "Pumpe");
        EXPECT_EQ(findProfileValue(once, "General", "Port"),
                  findProfileValue(file, "General", "Port"));
    }
    // The empty line that ended the file is still there.
    EXPECT_EQ(setProfileValue("[General]\r[Captions]\n3BC\r\n\n", "Captions", "Chn_3", "x"),
              "[General]\r[Captions]\n3BC\r\nChn_3=x\r\n\n");
}

// The store adds the file, the code page and the buffer to the format; the Windows build runs
// the same cases against the Windows profile functions.
TEST(ProfileFileStore, PassesTheConformanceCases) {
    test::TempDir dir("kw-conformance");
    ProfileFileStore store;
    for (const conformance::Mismatch& m :
         conformance::run(store, dir.path().string(), std::string(KW_TEST_DATA) + "/profile")) {
        ADD_FAILURE() << m.caseName << ": " << m.what << " expected \"" << m.expected
                      << "\", got \"" << m.actual << "\"";
    }
}

}  // namespace
}  // namespace kw
