// Two box objects on one state file behave as two processes talking to one box: what one
// leaves between the transfers of an exchange, the other sees, consumes or overwrites.

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/boxes/bridge_box.h"
#include "sim/fake_clock.h"
#include "sim/scenario/box_state_json.h"
#include "sim/scenario/shared_box_file.h"
#include "sim/sim_lock_service.h"

namespace qorvane::sim {
namespace {

using Json = nlohmann::json;
using Chip = bridge_chip::BridgeChip;

// One program's view of the box: its own box object, its own handle to the named lock.
struct Opener {
  BoxKit kit;
  std::shared_ptr<SharedBoxFile> file;

  HidModel& hid() { return *kit.devices.at(0).hid.at(0).model; }
  Chip& chip() { return *std::dynamic_pointer_cast<BridgeBox>(kit.box)->chip(); }
};

class TwoOpeners : public ::testing::Test {
 protected:
  TwoOpeners() { std::filesystem::create_directories(dir_); }
  ~TwoOpeners() override { std::filesystem::remove_all(dir_); }

  // The first opener starts the file afresh; later ones take over what it holds.
  Opener open(int type) {
    Opener o{make_box(type, 0x2E7A, 0x0C01), nullptr};
    o.file = std::make_shared<SharedBoxFile>(path_, locks_.create("box").lock, o.kit.box);
    EXPECT_TRUE(o.file->attach(first_));
    first_ = false;
    share_box(o.kit, o.file);
    return o;
  }

  BoxState on_file() const {
    BoxState s;
    EXPECT_TRUE(box_state_from_json(Json::parse(std::ifstream(path_)), s));
    return s;
  }

  const std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() /
      ("qorvane_exchange_" + std::to_string(::getpid()) + "_" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  const std::filesystem::path path_ = dir_ / "box.json";
  FakeClock clock_;
  SimLockService locks_{clock_};
  bool first_ = true;
};

// --- HID-only box ------------------------------------------------------------------------

constexpr std::uint8_t kReadHeadphone = 0x10;  // answers 9 at the factory settings
constexpr std::uint8_t kReadMic = 0x11;        // answers 6
constexpr std::uint8_t kHdcp = 0x0E;
constexpr std::uint8_t kHdcpPrepare = 0x0F;

// The box has no report ids: its one output and one input report are 102 bytes with the id
// byte, and it takes nothing shorter.
constexpr std::size_t kWholeReport = 102;

bool send_read(Opener& o, std::uint8_t command) {
  std::array<std::uint8_t, kWholeReport> r{0, 6, 0x07, 0x1A, 1, command, 1};
  return o.hid().set_output(r);
}

bool send_write(Opener& o, std::uint8_t command, std::uint8_t value) {
  std::array<std::uint8_t, kWholeReport> r{0, 6, 0x06, 0x1A, 2, command, value};
  return o.hid().set_output(r);
}

// The first answer byte, or -1 when the box has no answer to give.
int take_answer(Opener& o) {
  std::array<std::uint8_t, kWholeReport> r{};
  return o.hid().get_input(r) ? r[1] : -1;
}

TEST_F(TwoOpeners, HidAnswerGoesToWhoeverReadsNextAndTheTakeOverIsCounted) {
  Opener a = open(6);
  Opener b = open(6);
  ASSERT_TRUE(send_read(a, kReadHeadphone));
  ASSERT_TRUE(send_read(b, kReadMic));  // replaces the answer waiting for a
  EXPECT_EQ(take_answer(a), 6);         // b's answer
  EXPECT_EQ(take_answer(b), -1);        // one answer, already taken
  EXPECT_EQ(on_file().exchange.interleaved, 1U);
  EXPECT_FALSE(on_file().exchange.answer.has_value());
}

TEST_F(TwoOpeners, HidExchangesOneAfterTheOtherEachGetTheirOwnAnswer) {
  Opener a = open(6);
  Opener b = open(6);
  ASSERT_TRUE(send_read(a, kReadHeadphone));
  EXPECT_EQ(take_answer(a), 9);
  ASSERT_TRUE(send_read(b, kReadMic));
  EXPECT_EQ(take_answer(b), 6);
  ASSERT_TRUE(send_write(a, 0x11, 13));
  EXPECT_EQ(take_answer(a), 0);
  ASSERT_TRUE(send_read(b, kReadMic));
  EXPECT_EQ(take_answer(b), 13);
  EXPECT_EQ(on_file().exchange.interleaved, 0U);
}

TEST_F(TwoOpeners, HdcpPrepareIsUsedUpByTheNextKeyAccessWhoeverMakesIt) {
  struct Case {
    const char* name;
    bool other_writes;  // the other opener writes the key (else reads it) after a's prepare
    int key_after_a;    // what a's key write leaves
  };
  for (const Case c : {Case{"other reads the key", false, 1}, Case{"other writes it", true, 0}}) {
    SCOPED_TRACE(c.name);
    first_ = true;
    Opener a = open(6);
    Opener b = open(6);
    ASSERT_EQ(on_file().hdcp, 1);
    ASSERT_TRUE(send_write(a, kHdcpPrepare, 1));
    ASSERT_EQ(take_answer(a), 0);
    if (c.other_writes) {
      ASSERT_TRUE(send_write(b, kHdcp, 0));  // switches the key on a's prepare
    } else {
      ASSERT_TRUE(send_read(b, kHdcp));  // disarms a's prepare
    }
    ASSERT_NE(take_answer(b), -1);
    EXPECT_EQ(on_file().exchange.interleaved, 1U);
    ASSERT_TRUE(send_write(a, kHdcp, 0));  // no longer armed: the key stays
    ASSERT_EQ(take_answer(a), 0);
    EXPECT_EQ(on_file().hdcp, c.key_after_a);
    EXPECT_EQ(on_file().exchange.interleaved, 1U);
  }
}

TEST_F(TwoOpeners, HidAnswerWaitsInTheFileForAProgramStartedLater) {
  Opener a = open(6);
  ASSERT_TRUE(send_read(a, kReadHeadphone));
  a = Opener{};  // the first program ends before reading
  const BoxState left = on_file();
  ASSERT_TRUE(left.exchange.answer.has_value());
  EXPECT_NE(left.exchange.answer_for, 0U);

  Opener c = open(6);
  EXPECT_EQ(take_answer(c), 9);
  EXPECT_EQ(on_file().exchange.interleaved, 1U);
}

// Tests and the simulator panel edit the state while a program is in an exchange: the edit
// neither drops the exchange nor brings back one that was taken meanwhile.
TEST(StateEdits, LeaveAnExchangeInFlightAlone) {
  Opener a{make_box(6, 0x2E7A, 0x0C01), nullptr};
  const BoxState before = a.kit.box->state();
  ASSERT_TRUE(send_read(a, kReadMic));
  BoxState edit = before;
  edit.mic_volume = 3;
  a.kit.box->set_state(edit);
  EXPECT_EQ(take_answer(a), 6);  // answered before the edit
  ASSERT_TRUE(send_read(a, kReadMic));
  const BoxState with_answer = a.kit.box->state();
  EXPECT_EQ(take_answer(a), 3);
  a.kit.box->set_state(with_answer);  // a copy taken while the answer waited
  EXPECT_EQ(take_answer(a), -1);

  Opener c{make_box(2, 0x2E7A, 0x0C01), nullptr};
  c.chip().set_codec_done_after(1);
  const BoxState idle = c.kit.box->state();
  c.chip().write_registers(Chip::kCodecCommand, std::array<std::uint8_t, 1>{0x8E});
  c.kit.box->set_state(idle);
  EXPECT_TRUE(c.kit.box->state().bridge.codec_port.pending);
  EXPECT_EQ(c.kit.box->state().bridge.codec_port.command, 0x8E);
}

// --- AC97 codec behind the bridge chip ------------------------------------------------------

constexpr std::uint8_t kCodecHeadphone = 0x04;
constexpr std::uint8_t kCodecMic = 0x0E;

// Each call is one transfer, in a transaction as the box's front end runs it.
void address(Opener& o, std::uint8_t command) {
  SharedBoxFile::Transaction t(*o.file);
  ASSERT_TRUE(t.ok());
  o.chip().write_registers(Chip::kCodecCommand, std::array<std::uint8_t, 1>{command});
}

bool done(Opener& o) {
  SharedBoxFile::Transaction t(*o.file);
  return (o.chip().read_registers(Chip::kCodecStatus, 1)[0] & Chip::kCodecDone) != 0;
}

std::uint16_t data(Opener& o) {
  SharedBoxFile::Transaction t(*o.file);
  const auto d = o.chip().read_registers(Chip::kCodecData, 2);
  return static_cast<std::uint16_t>(d[0] | (d[1] << 8U));
}

void put_data(Opener& o, std::uint16_t value) {
  SharedBoxFile::Transaction t(*o.file);
  o.chip().write_registers(Chip::kCodecData,
                           std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(value & 0xFFU),
                                                       static_cast<std::uint8_t>(value >> 8U)});
}

std::uint16_t codec(Opener& o, std::uint8_t reg) {
  SharedBoxFile::Transaction t(*o.file);
  return o.chip().codec_register(reg);
}

// A codec read in full: address, poll for done (at most 5 status reads), data.
std::uint16_t codec_read(Opener& o, std::uint8_t reg) {
  address(o, reg | Chip::kCodecRead);
  for (int i = 0; i < 5 && !done(o); ++i) {
  }
  return data(o);
}

class CodecPort : public TwoOpeners, public ::testing::WithParamInterface<int> {
 protected:
  // Both programs run with the same timing: the done bit after GetParam() status reads.
  void SetUp() override {
    a = open(2);
    b = open(2);
    a.chip().set_codec_done_after(GetParam());
    b.chip().set_codec_done_after(GetParam());
    headphone = codec(a, kCodecHeadphone);
    mic = codec(a, kCodecMic);
    ASSERT_NE(headphone, mic);
  }
  Opener a;
  Opener b;
  std::uint16_t headphone = 0;
  std::uint16_t mic = 0;
};

TEST_P(CodecPort, AnAddressWrittenInBetweenDecidesWhatTheFirstReaderGets) {
  address(a, kCodecHeadphone | Chip::kCodecRead);
  address(b, kCodecMic | Chip::kCodecRead);
  int polls = 0;
  while (!done(a) && polls < 5) {
    ++polls;
  }
  EXPECT_EQ(polls, GetParam());  // b's address started the count again
  EXPECT_EQ(data(a), mic);
  // a completed b's access and read its data (with a late done bit), or read its data only.
  EXPECT_EQ(on_file().exchange.interleaved, GetParam() == 0 ? 1U : 2U);
  EXPECT_EQ(data(b), mic);
}

TEST_P(CodecPort, AccessesOneAfterTheOtherEachReadTheirOwnRegister) {
  EXPECT_EQ(codec_read(a, kCodecHeadphone), headphone);
  EXPECT_EQ(codec_read(b, kCodecMic), mic);
  EXPECT_EQ(codec_read(a, kCodecMic), mic);
  EXPECT_EQ(codec_read(b, kCodecHeadphone), headphone);
  EXPECT_EQ(on_file().exchange.interleaved, 0U);
}

TEST_P(CodecPort, ACodecWriteTakesTheDataRegisterAsTheOtherProgramLeftIt) {
  put_data(a, 0x0A0A);
  put_data(b, 0x1B1B);
  address(b, kCodecMic);
  address(a, kCodecHeadphone);  // writes b's data
  for (int i = 0; i < 5 && !done(a); ++i) {
  }
  EXPECT_TRUE(done(b));
  EXPECT_EQ(codec(a, kCodecHeadphone), 0x1B1B);
  // With a late done bit, a's address replaced b's before b's write was carried out.
  EXPECT_EQ(codec(b, kCodecMic), GetParam() == 0 ? 0x1B1B : mic);
  EXPECT_EQ(on_file().exchange.interleaved, 1U);
}

INSTANTIATE_TEST_SUITE_P(DoneAfter, CodecPort, ::testing::Values(0, 2));

// --- the file ----------------------------------------------------------------------------

BoxState with_exchange() {
  BoxState s;
  s.mic_volume = 13;
  s.exchange.answer = std::vector<std::uint8_t>(63, 0);
  (*s.exchange.answer)[0] = 0x12;
  s.exchange.answer_for = 0xFEDCBA9876543210U;
  s.exchange.hdcp_armed = true;
  s.exchange.armed_by = 0x0123456789ABCDEFU;
  s.exchange.interleaved = 7;
  s.bridge.codec_port = {0x20, 0x8E, 0x00001B1B, true, 3, 0x8000000000000001U, 42};
  return s;
}

TEST(ExchangeJson, RoundTripsAndOldFilesLoadWithoutAnExchange) {
  const BoxState s = with_exchange();
  BoxState back;
  ASSERT_TRUE(box_state_from_json(box_state_to_json(s), back));
  EXPECT_EQ(back, s);

  // A file written before the exchange was kept: the settings load, the exchange is empty.
  Json old = box_state_to_json(s);
  old.erase("exchange");
  old["bridge"].erase("codec_port");
  BoxState loaded;
  ASSERT_TRUE(box_state_from_json(old, loaded));
  EXPECT_EQ(loaded.mic_volume, 13);
  EXPECT_EQ(loaded.exchange, ExchangeState{});
  EXPECT_EQ(loaded.bridge.codec_port, CodecPortState{});

  // No answer waiting is written as such, and read back over one.
  BoxState none;
  BoxState over = s;
  ASSERT_TRUE(box_state_from_json(box_state_to_json(none), over));
  EXPECT_FALSE(over.exchange.answer.has_value());
}

TEST_F(TwoOpeners, AnOldFileIsTakenOverAndTheBoxAnswers) {
  Json old = box_state_to_json(BoxState{});
  old.erase("exchange");
  old["mic_volume"] = 11;
  std::filesystem::create_directories(dir_);
  std::ofstream(path_) << old.dump();
  first_ = false;
  Opener a = open(6);
  ASSERT_TRUE(send_read(a, kReadMic));
  EXPECT_EQ(take_answer(a), 11);
  EXPECT_EQ(on_file().exchange.interleaved, 0U);
}

struct BadField {
  const char* json;
  const char* mentions;
};

class ExchangeJsonErrors : public ::testing::TestWithParam<BadField> {};

TEST_P(ExchangeJsonErrors, NameTheField) {
  BoxState s;
  const auto read = box_state_from_json(Json::parse(GetParam().json), s);
  ASSERT_FALSE(read) << "accepted " << GetParam().json;
  EXPECT_EQ(read.error().kind, ErrorKind::kInvalidRequest);
  EXPECT_NE(read.error().context.find(GetParam().mentions), std::string::npos)
      << read.error().context;
}

std::string answer_of(std::size_t n) {
  std::string a = R"({"exchange": {"answer": [)";
  for (std::size_t i = 0; i < n; ++i) {
    a += i == 0 ? "1" : ",1";
  }
  return a + "]}}";
}

const std::string kLongAnswer = answer_of(ExchangeState::kMaxAnswer + 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeJsonErrors,
    ::testing::Values(BadField{R"({"exchange": []})", "exchange"},
                      BadField{kLongAnswer.c_str(), "answer"},
                      BadField{R"({"exchange": {"answer": "ok"}})", "answer"},
                      BadField{R"({"exchange": {"answer": [1, 256]}})", "answer"},
                      BadField{R"({"exchange": {"answer_for": "0x1FFFFFFFFFFFFFFFF"}})",
                               "answer_for"},
                      BadField{R"({"exchange": {"answer_for": -1}})", "answer_for"},
                      BadField{R"({"exchange": {"armed_by": "12"}})", "armed_by"},
                      BadField{R"({"exchange": {"hdcp_armed": 1}})", "hdcp_armed"},
                      BadField{R"({"exchange": {"interleaved": -3}})", "interleaved"},
                      BadField{R"({"bridge": {"codec_port": 0}})", "codec_port"},
                      BadField{R"({"bridge": {"codec_port": {"pending": "yes"}}})", "pending"},
                      BadField{R"({"bridge": {"codec_port": {"data": "0x1FFFFFFFF"}}})", "data"},
                      BadField{R"({"bridge": {"codec_port": {"polls": 1000001}}})", "polls"}));

TEST(ExchangeJson, AnAnswerOfTheLongestLengthIsAccepted) {
  BoxState s;
  ASSERT_TRUE(box_state_from_json(Json::parse(answer_of(ExchangeState::kMaxAnswer)), s));
  ASSERT_TRUE(s.exchange.answer.has_value());
  EXPECT_EQ(s.exchange.answer->size(), ExchangeState::kMaxAnswer);
}

}  // namespace
}  // namespace qorvane::sim
