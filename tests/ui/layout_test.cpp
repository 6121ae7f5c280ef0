#include "main/ui/layout.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kw {
namespace {

// A negative index marks a control outside an array, which keeps its bare name; others become,
// say, "txtName(3)".
std::string nameOf(const ControlSpec& c) {
    return c.index < 0 ? std::string(c.name)
                       : std::string(c.name) + "(" + std::to_string(c.index) + ")";
}

TEST(Layout, RowsAndSingleControlsStandWhereTheTablePutsThem) {
    std::map<std::string, ControlSpec> byName;
    for (const auto& c : mainWindowControls())
        byName.emplace(nameOf(c), c);
    struct Case {
        const char* name;
        int left, top, width, height, focus;
    };
    // Rows lie 600 twips apart, so chkChannel(7) has its top at 120 + 7 * 600 = 4320.
    const Case cases[] = {
        {"chkChannel(0)", 120, 120, 615, 615, 0}, {"chkChannel(7)", 120, 4320, 615, 615, 7},
        {"txtName(3)", 840, 1965, 2655, 285, 11}, {"chkBlink(1)", 840, 1020, 975, 255, 26},
        {"chkBlink(2)", 840, 1620, 975, 255, 28}, {"chkBlink1(7)", 1920, 4620, 975, 255, 41},
        {"cmdAllOn", 120, 5160, 1695, 375, 17},   {"cmdSetDefault", 120, 5520, 3375, 255, 16},
        {"txtPort", 1440, 6240, 615, 285, 22},    {"txtOutput", 3000, 6240, 495, 285, 24},
        {"sldSpeed1", 120, 7560, 3375, 255, 43},  {"Line3", 2160, 6240, 0, 240, -1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(byName.count(c.name)) << c.name;
        const ControlSpec& s = byName.at(c.name);
        EXPECT_EQ((std::vector<int>{s.left, s.top, s.width, s.height, s.focus}),
                  (std::vector<int>{c.left, c.top, c.width, c.height, c.focus}))
            << c.name;
    }
    EXPECT_EQ(byName.at("chkChannel(4)").caption, "5");
    EXPECT_EQ(byName.at("cmdDeleteSymbol").caption, "Symbol löschen");
    EXPECT_EQ(mainWindowControls().size(), 8u * 4 + 18);
}

TEST(Layout, TabVisitsTheControlsInTheirOrderAndSkipsLabels) {
    std::vector<std::string> order;
    for (const auto* c : focusOrder())
        order.push_back(nameOf(*c));
    // A wrong count ends the test here, because the fixed indexes and the iterator range below
    // could read past the end.
    ASSERT_EQ(order.size(), 8u * 4 + 9);
    EXPECT_EQ(order[0], "chkChannel(0)");
    EXPECT_EQ(order[8], "txtName(0)");
    // Indexes here are ranks, not focus numbers, which have gaps: txtPort has focus 22 but stands
    // at 21.
    EXPECT_EQ((std::vector<std::string>(order.begin() + 16, order.begin() + 25)),
              (std::vector<std::string>{"cmdSetDefault", "cmdAllOn", "cmdAllOff", "cmdChangeSymbol",
                                        "cmdDeleteSymbol", "txtPort", "txtOutput", "chkBlink(0)",
                                        "chkBlink(1)"}));
    EXPECT_EQ(order[38], "chkBlink1(7)");
    EXPECT_EQ(order.back(), "sldSpeed1");
}

// The front ends and the model find a control by its id; a name the table spells two ways, or
// two controls under one id and index, would send input to the wrong one.
TEST(Layout, EachControlHasItsOwnIdAndIndexAndOneNamePerId) {
    std::map<std::pair<ControlId, int>, std::string> seen;
    std::map<ControlId, std::string_view> names;
    for (const auto& c : mainWindowControls()) {
        EXPECT_TRUE(seen.emplace(std::pair(c.id, c.index), nameOf(c)).second) << nameOf(c);
        EXPECT_EQ(names.emplace(c.id, c.name).first->second, c.name) << nameOf(c);
        EXPECT_EQ(findControl(c.id, c.index), &c) << nameOf(c);
    }
    EXPECT_EQ(findControl(ControlId::chkChannel, 8), nullptr);
    EXPECT_EQ(findControl(ControlId::cmdAllOn, 0), nullptr);
    EXPECT_EQ(findControl(ControlId::txtName, 2)->focus, 10);
    int nameFields = 0;
    for (const auto& c : mainWindowControls())
        nameFields += isNameField(c) ? 1 : 0;
    EXPECT_EQ(nameFields, 8);
    EXPECT_FALSE(isNameField(*findControl(ControlId::txtOutput)));
}

TEST(Layout, twipsToPixels) {
    EXPECT_EQ(twipsToPixels(3615, 96), 241);
    EXPECT_EQ(twipsToPixels(7935, 96), 529);
    // 615 * 144 / 1440 is 61.5 and must round up to 62.
    EXPECT_EQ(twipsToPixels(615, 144), 62);
    EXPECT_EQ(twipsToPixels(15, 96), 1);
}

}  // namespace
}  // namespace kw
