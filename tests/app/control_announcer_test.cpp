// What the bus and the broker hear: one announcement per event, after it, with what changed.
#include "main/app/control_announcer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/app/control_table.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

struct Heard {
    RelayState said;
    RelayState now;
};

struct Announced {
    explicit Announced(const std::string& args)
        : form(*m.startMain(args)->form),
          announcer(form, m.clock, [this](const RelayState& said, const RelayState& now) {
              heard.push_back({said, now});
          }) {}
    sim::SimMachine m;
    MainForm& form;
    std::vector<Heard> heard;
    ControlAnnouncer announcer;
};

TEST(ControlAnnouncer, AnEventThatChangesMuchIsSaidOnceAfterItIsOver) {
    Announced a("-state:1");
    a.form.allOnClicked();  // seven channels, seven writes, one event
    EXPECT_TRUE(a.heard.empty()) << "not from inside the change";
    a.m.clock.advance(1);
    ASSERT_EQ(a.heard.size(), 1u);
    EXPECT_EQ(a.heard[0].said.output, 1);
    EXPECT_EQ(a.heard[0].now.output, 255);
    EXPECT_EQ(changedBusProperties(a.heard[0].said, a.heard[0].now),
              (std::vector<std::string_view>{"Output", "Channels"}));
    a.m.clock.advance(1000);
    EXPECT_EQ(a.heard.size(), 1u) << "nothing more without a change";
}

TEST(ControlAnnouncer, NowSaysItAtOnceAndNotAgainAfterTheEvent) {
    Announced a("");
    a.form.channelClicked(2);
    a.announcer.now();
    ASSERT_EQ(a.heard.size(), 1u);
    EXPECT_EQ(a.heard[0].now.output, 4);
    a.m.clock.advance(10);
    EXPECT_EQ(a.heard.size(), 1u);
    // The next event starts from what was said.
    a.form.nameFocused(4);
    a.form.nameEdited(4, "Pumpe");
    a.m.clock.advance(1);
    ASSERT_EQ(a.heard.size(), 2u);
    EXPECT_EQ(a.heard[1].said.output, 4);
    EXPECT_EQ(changedBusProperties(a.heard[1].said, a.heard[1].now),
              (std::vector<std::string_view>{"Names"}));
}

TEST(ControlAnnouncer, EveryPropertyOfTheBusIsSaidWhenItsValueChanges) {
    // One change per property; a property whose change goes unsaid fails here.
    RelayState before;
    for (const ControlBusProperty& property : controlBusProperties()) {
        SCOPED_TRACE(property.name);
        RelayState now = before;
        if (property.name == "Output") now.output = 7;
        if (property.name == "Channels") now.on[3] = true;
        if (property.name == "Names") now.names[0] = "Tür";
        if (property.name == "Card") now.card.kind = CardWay::Kind::Hardware;
        EXPECT_EQ(changedBusProperties(before, now),
                  (std::vector<std::string_view>{property.name}));
    }
    EXPECT_TRUE(changedBusProperties(before, before).empty());
}

}  // namespace
}  // namespace kw
