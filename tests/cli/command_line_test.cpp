/*
 * Feeds word lists to the command line parser and checks the two ways a parse can end. Either the
 * result holds a request with the command and its typed arguments, or it holds none and an exit
 * code with text in err or out says why. Nothing is executed and no box is opened: each case is a
 * pure call, so the tests share no state and can run in any order. Most are tables walked by a
 * loop that prints the word or message when a row fails.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "cli/exit_codes.h"

namespace qorvane::cli {
namespace {

// The words start at the first argument, with no program name in front. Taking the vector by value
// lets a test pass a braced list directly.
ParsedCommandLine parse(std::vector<std::string> args) { return parse_command_line(args); }

TEST(CommandLine, GlobalOptionsAreTakenBeforeAndAfterTheCommand) {
  // The three rows put the options before the command, after it, and on both sides with the
  // name=value spelling. All must give the same request.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--json", "--simulate", "3", "--config", "a.cfg", "status"},
           {"status", "--json", "--simulate", "3", "--config", "a.cfg"},
           {"--json", "status", "--simulate=3", "--config=a.cfg"},
       }) {
    const ParsedCommandLine p = parse(args);
    // Stops the test before the lines below dereference an empty optional.
    ASSERT_TRUE(p.request) << p.err;
    EXPECT_EQ(p.request->command, "status");
    EXPECT_TRUE(p.request->json);
    EXPECT_EQ(p.request->simulate, "3");
    EXPECT_EQ(p.request->config, "a.cfg");
  }
  // Not given is not the same as given empty: only a given --config must exist.
  EXPECT_FALSE(parse({"status"}).request->config);
}

TEST(CommandLine, SwitchWordsInEveryUsualSpelling) {
  struct Case {
    std::string word;
    // Empty means that the word must be refused, which differs from false, a valid "off".
    std::optional<bool> state;
  };
  for (const Case& c : std::vector<Case>{{"on", true},
                                         {"OFF", false},
                                         {"1", true},
                                         {"0", false},
                                         {"True", true},
                                         {"false", false},
                                         {"YES", true},
                                         {"no", false},
                                         {"maybe", std::nullopt},
                                         {"2", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(parse_switch(c.word), c.state) << c.word;
    // The empty word is tried on parse_switch alone, not as a command's argument.
    if (c.word.empty()) {
      continue;
    }
    const ParsedCommandLine hdcp = parse({"hdcp", c.word});
    const ParsedCommandLine mute = parse({"mute", "mic", c.word});
    // Asks whether the word is a switch word at all, not whether it means on: "OFF" holds false
    // and still takes this branch.
    if (c.state) {
      ASSERT_TRUE(hdcp.request) << hdcp.err;
      EXPECT_EQ(hdcp.request->state, c.state);
      ASSERT_TRUE(mute.request) << mute.err;
      EXPECT_EQ(mute.request->state, c.state);
      EXPECT_EQ(mute.request->channel, device::AudioChannel::kMicrophone);
    } else {
      EXPECT_FALSE(hdcp.request);
      EXPECT_EQ(hdcp.exit_code, kExitUsage);
      EXPECT_NE(hdcp.err.find("on or off"), std::string::npos) << hdcp.err;
      EXPECT_FALSE(mute.request);
    }
  }
  // Without a state the command reads.
  EXPECT_FALSE(parse({"hdcp"}).request->state);
}

TEST(CommandLine, VolumeStepsAndChanges) {
  struct Case {
    std::vector<std::string> args;
    // When false, the parse must fail and the two fields below are not compared.
    bool ok;
    int amount;
    bool relative;
  };
  for (const Case& c : std::vector<Case>{
           {{"volume", "mic", "14"}, true, 14, false},
           {{"volume", "mic", "0"}, true, 0, false},
           {{"volume", "mic", "15"}, false, 0, false},  // beyond the mic's range
           {{"volume", "headphone", "27"}, true, 27, false},
           {{"volume", "aux", "7"}, false, 0, false},
           {{"volume", "mic", "+1"}, true, 1, true},
           {{"volume", "mic", "-1"}, true, -1, true},
           {{"volume", "mic", "-30"}, true, -30, true},  // clamped when applied
           {{"volume", "mic", "--json", "+2"}, true, 2, true},
           {{"volume", "mic", "1.5"}, false, 0, false},
           {{"volume", "mic", "+"}, false, 0, false},
           {{"volume", "mic", "99999999999"}, false, 0, false},
           {{"volume", "speaker", "1"}, false, 0, false},
       }) {
    const ParsedCommandLine p = parse(c.args);
    // Comparing has_value with the expectation catches both a wrongly refused and a wrongly
    // accepted row.
    ASSERT_EQ(p.request.has_value(), c.ok) << c.args.back() << ": " << p.err;
    if (!c.ok) {
      EXPECT_EQ(p.exit_code, kExitUsage);
      continue;
    }
    ASSERT_TRUE(p.request->volume);
    EXPECT_EQ(p.request->volume->amount, c.amount);
    EXPECT_EQ(p.request->volume->relative, c.relative);
  }
  // Without an amount, aux is accepted as a read and volume stays empty, although setting aux to 7
  // is refused above.
  EXPECT_FALSE(parse({"volume", "aux"}).request->volume);
}

TEST(CommandLine, RelativeChangesStayInTheChannelsRange) {
  // The arguments of target are the current step and the channel's highest. 13 + 1 gives 14, 14 +
  // 1 is held at 14, and 20 - 30 is held at 0; an absolute 5 ignores the current 20. The extra
  // parentheses keep the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ((VolumeChange{1, true}.target(13, 14)), 14);
  EXPECT_EQ((VolumeChange{1, true}.target(14, 14)), 14);
  EXPECT_EQ((VolumeChange{-1, true}.target(0, 14)), 0);
  EXPECT_EQ((VolumeChange{-30, true}.target(20, 27)), 0);
  EXPECT_EQ((VolumeChange{5, false}.target(20, 27)), 5);
}

// --if-permitted changes what a restore's failure to open the box means; nothing else takes it.
TEST(CommandLine, IfPermittedGoesWithRestoreOnly) {
  EXPECT_FALSE(parse({"restore"}).request->if_permitted);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--if-permitted", "restore"}, {"restore", "--device", "1-4.2", "--if-permitted"}}) {
    const ParsedCommandLine p = parse(args);
    ASSERT_TRUE(p.request) << p.err;
    EXPECT_TRUE(p.request->if_permitted);
  }
  for (const char* command : {"status", "hdcp", "list"}) {
    const ParsedCommandLine p = parse({"--if-permitted", command});
    EXPECT_FALSE(p.request) << command;
    EXPECT_EQ(p.exit_code, kExitUsage);
    EXPECT_NE(p.err.find("--if-permitted goes with restore only"), std::string::npos) << p.err;
  }
}

TEST(CommandLine, MistypedCommandsAndOptionsGetASuggestion) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Each row gives only a part of the message, since the check below searches for it. "frobnicate"
  // resembles no command, so it gets the pointer to help instead of a suggestion.
  for (const Case& c : std::vector<Case>{
           {{"stauts"}, "Did you mean 'status'?"},
           {{"--json", "volum", "mic"}, "Did you mean 'volume'?"},
           {{"--config", "x.cfg", "udev"}, "Did you mean 'udev-rules'?"},
           {{"help", "restor"}, "Did you mean 'restore'?"},
           {{"status", "--jsn"}, "Did you mean '--json'?"},
           {{"frobnicate"}, "is not a command. Run 'qorvane-cli help'"},
           {{}, "No command given"},
       }) {
    const ParsedCommandLine p = parse(c.args);
    EXPECT_FALSE(p.request);
    EXPECT_EQ(p.exit_code, kExitUsage);
    EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
  }
  // A value of an option is not taken for the command.
  const ParsedCommandLine p = parse({"--config", "stauts", "status"});
  ASSERT_TRUE(p.request) << p.err;
  EXPECT_EQ(p.request->config, "stauts");
}

TEST(CommandLine, HelpAndVersionEndTheRun) {
  const ParsedCommandLine all = parse({"help"});
  // An empty request is not a failure by itself: here the exit code is 0 and the text is in out,
  // not err.
  EXPECT_FALSE(all.request);
  EXPECT_EQ(all.exit_code, 0);
  for (const char* word : {"udev-rules", "--wire-log", "Exit status"}) {
    EXPECT_NE(all.out.find(word), std::string::npos) << word;
  }
  const ParsedCommandLine volume = parse({"help", "volume"});
  EXPECT_EQ(volume.exit_code, 0);
  EXPECT_NE(volume.out.find("qorvane-cli volume"), std::string::npos) << volume.out;
  EXPECT_NE(volume.out.find("+N / -N"), std::string::npos) << volume.out;
  // Both ways of asking for a command's help must print the same text.
  EXPECT_EQ(parse({"volume", "--help"}).out, volume.out);

  const ParsedCommandLine version = parse({"status", "--version"});
  EXPECT_FALSE(version.request);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, version_text() + "\n");
  // Checks the wording itself, which the comparison with version_text above would not notice
  // changing. QORVANE_VERSION must be a string literal to join its neighbours.
  EXPECT_TRUE(version.out.starts_with("qorvane-cli " QORVANE_VERSION " (git ")) << version.out;
}

}  // namespace
}  // namespace qorvane::cli
