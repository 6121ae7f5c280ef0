// The controls' input by id, as the front ends hand it in: every control of the table that
// takes input reaches the model, each at its own value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

std::string nameOf(const ControlSpec& c) {
    return c.index < 0 ? std::string(c.name)
                       : std::string(c.name) + "(" + std::to_string(c.index) + ")";
}

// A control the table gains and the model does not route is named here: its click, edit or
// scroll would otherwise do nothing, silently, on every front end.
TEST(Routing, EveryControlThatTakesInputIsRoutedAndShowsAValue) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("NOHIDE")->form;
    int routed = 0;
    for (const ControlSpec& c : mainWindowControls()) {
        SCOPED_TRACE(nameOf(c));
        if (!takesFocus(c.kind)) {
            EXPECT_FALSE(f.clicked(c.id, c.index) || f.edited(c.id, c.index, "1") ||
                         f.scrolled(c.id, 1000));
            continue;
        }
        switch (c.kind) {
            case ControlKind::ToggleButton:
                EXPECT_NE(f.faceOf(c.id, c.index), nullptr);
                [[fallthrough]];
            case ControlKind::CheckBox:
                EXPECT_TRUE(f.clicked(c.id, c.index));
                EXPECT_NE(f.checkOf(c.id, c.index), nullptr);
                break;
            case ControlKind::PushButton:
                EXPECT_TRUE(f.clicked(c.id, c.index));
                break;
            case ControlKind::TextField:
                EXPECT_TRUE(f.edited(c.id, c.index, "1"));
                EXPECT_NE(f.textOf(c.id, c.index), nullptr);
                EXPECT_EQ(f.nameFieldOf(c.id, c.index) != nullptr, isNameField(c));
                break;
            case ControlKind::Slider:
                EXPECT_TRUE(f.scrolled(c.id, 1000));
                EXPECT_NE(f.sliderOf(c.id), nullptr);
                break;
            default:
                ADD_FAILURE() << "takes input of no known sort";
        }
        ++routed;
    }
    EXPECT_EQ(routed, 8 * 4 + 9);
}

// The front ends bind what bindControls hands them: every control that takes input, once, with
// the values of its own id; one a front end could not bind comes back.
TEST(Routing, BindControlsHandsEveryControlOnceAndReturnsTheRefused) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("NOHIDE")->form;
    std::vector<std::string> handed;
    const auto unbound = bindControls(f, [&](const ControlBinding& b) {
        handed.push_back(nameOf(b.spec));
        if (b.spec.id == ControlId::chkBlink1 && b.spec.index == 3) {
            EXPECT_EQ(b.check, &f.blink.group2.member[3]);
        }
        if (b.spec.id == ControlId::txtName && b.spec.index == 5) {
            EXPECT_EQ(b.name, &f.txtName[5]);
        }
        return !(b.spec.id == ControlId::sldSpeed1);
    });
    std::vector<std::string> expected;
    for (const ControlSpec& c : mainWindowControls())
        if (takesFocus(c.kind)) expected.push_back(nameOf(c));
    EXPECT_EQ(handed, expected);
    ASSERT_EQ(unbound.size(), 1u);
    EXPECT_EQ(unbound[0]->id, ControlId::sldSpeed1);
}

TEST(Routing, EachIdReachesItsOwnValue) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("NOHIDE")->form;

    EXPECT_TRUE(f.clicked(ControlId::chkChannel, 2));
    EXPECT_EQ(f.bank.txtOutput.get(), "4");
    EXPECT_EQ(f.checkOf(ControlId::chkChannel, 2), &f.bank.chkChannel[2]);
    EXPECT_EQ(f.faceOf(ControlId::chkChannel, 2), &f.face[2]);

    // The two groups: chkBlink and sldSpeed are group 1, chkBlink1 and sldSpeed1 group 2. A
    // click turns the membership over.
    f.clicked(ControlId::chkBlink, 3);
    f.clicked(ControlId::chkBlink1, 5);
    f.clicked(ControlId::chkBlink1, 6);
    f.clicked(ControlId::chkBlink1, 6);
    for (int i = 0; i < kChannels; ++i) {
        EXPECT_EQ(f.blink.group1.member[i].get(), i == 3 ? 1 : 0) << i;
        EXPECT_EQ(f.blink.group2.member[i].get(), i == 5 ? 1 : 0) << i;
    }
    EXPECT_EQ(f.checkOf(ControlId::chkBlink, 3), &f.blink.group1.member[3]);
    EXPECT_EQ(f.checkOf(ControlId::chkBlink1, 5), &f.blink.group2.member[5]);
    f.scrolled(ControlId::sldSpeed, 5000);
    f.scrolled(ControlId::sldSpeed1, 30000);
    EXPECT_EQ(f.blink.group1.speed.position(), 5000);
    EXPECT_EQ(f.blink.group2.speed.position(), 30000);
    EXPECT_EQ(f.sliderOf(ControlId::sldSpeed), &f.blink.group1.speed);
    EXPECT_EQ(f.sliderOf(ControlId::sldSpeed1), &f.blink.group2.speed);

    f.focused(ControlId::txtName, 1);
    EXPECT_FALSE(f.txtName[1].readOnly);
    f.edited(ControlId::txtName, 1, "Pumpe\nNord");
    EXPECT_EQ(f.txtName[1].text.get(), "Pumpe Nord");
    EXPECT_EQ(f.textOf(ControlId::txtName, 1), &f.txtName[1].text);
    EXPECT_EQ(f.nameFieldOf(ControlId::txtName, 1), &f.txtName[1]);
    f.blurred(ControlId::txtName, 1);
    EXPECT_TRUE(f.txtName[1].readOnly);

    f.edited(ControlId::txtPort, -1, "278");
    f.edited(ControlId::txtOutput, -1, "&H81");
    EXPECT_EQ(m.card.writes().back().value, 0x81);
    EXPECT_EQ(m.card.writes().back().address, 0x278);
    EXPECT_EQ(f.textOf(ControlId::txtPort, -1), &f.bank.txtPort);
    EXPECT_EQ(f.textOf(ControlId::txtOutput, -1), &f.bank.txtOutput);
    f.clicked(ControlId::cmdAllOn);
    for (int i = 0; i < kChannels; ++i)
        EXPECT_EQ(f.bank.chkChannel[i].get(), 1) << i;
    f.clicked(ControlId::cmdAllOff);
    for (int i = 0; i < kChannels; ++i)
        EXPECT_EQ(f.bank.chkChannel[i].get(), 0) << i;

    f.focused(ControlId::chkChannel, 6);
    EXPECT_EQ(f.LastFocus, 6);
}

// An id with an index it does not have, or an input it does not take, changes nothing.
TEST(Routing, AnInputAControlDoesNotTakeChangesNothing) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("NOHIDE")->form;
    const auto writes = m.card.writes().size();
    EXPECT_FALSE(f.clicked(ControlId::chkChannel, 8));
    EXPECT_FALSE(f.clicked(ControlId::chkChannel, -1));
    EXPECT_FALSE(f.clicked(ControlId::chkBlink, kChannels));
    EXPECT_FALSE(f.clicked(ControlId::txtOutput));
    EXPECT_FALSE(f.clicked(ControlId::Label1));
    EXPECT_FALSE(f.edited(ControlId::txtName, 8, "x"));
    EXPECT_FALSE(f.edited(ControlId::chkChannel, 0, "1"));
    EXPECT_FALSE(f.scrolled(ControlId::txtOutput, 1000));
    EXPECT_FALSE(f.focused(ControlId::txtName, -1));
    EXPECT_FALSE(f.blurred(ControlId::chkChannel, 0));
    EXPECT_EQ(f.checkOf(ControlId::chkChannel, 8), nullptr);
    EXPECT_EQ(f.checkOf(ControlId::txtName, 0), nullptr);
    EXPECT_EQ(f.textOf(ControlId::txtName, 8), nullptr);
    EXPECT_EQ(f.sliderOf(ControlId::chkBlink), nullptr);
    EXPECT_EQ(f.faceOf(ControlId::chkChannel, 8), nullptr);
    EXPECT_EQ(f.faceOf(ControlId::chkBlink, 0), nullptr);
    EXPECT_EQ(f.nameFieldOf(ControlId::txtName, -1), nullptr);
    EXPECT_EQ(f.nameFieldOf(ControlId::txtPort, -1), nullptr);
    EXPECT_EQ(m.card.writes().size(), writes);
    EXPECT_EQ(f.bank.txtOutput.get(), "0");
    EXPECT_EQ(f.LastFocus, -1);
}

}  // namespace
}  // namespace kw
