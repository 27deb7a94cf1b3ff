// The service's wire as both sides read it: numbers, verbs, their arguments and answers, pushed
// states and tables of contents.
#include <gtest/gtest.h>

#include "cdd/disc_fixture.h"
#include "cdd/service/cd_service.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/drive/drive.h"
#include "protocol/service_protocol.h"
#include "protocol/verbs.h"
#include "support/fake_output.h"

namespace {

using cdservice::ParseNumber;

// ParseNumber takes digits alone, leading zeros included, and refuses a sign, a space at either
// end, a trailing letter or a hex prefix. The bound is inclusive: with a max of 65535, "65535"
// passes and "65536" does not. A refused word must leave the output as it was, so callers can keep
// a default there.
TEST(ServiceWire, NumbersAreUnsignedDecimalsWithinTheirBound) {
    struct Case {
        const char* word;
        std::uint32_t max;
        bool ok;
        std::uint32_t value;
    } const cases[] = {
        {"0", 0xFFFFFFFFu, true, 0},
        {"4294967295", 0xFFFFFFFFu, true, 4294967295u},
        {"0004", 0xFFFFFFFFu, true, 4},
        {"65535", 65535, true, 65535},
        {"4294967296", 0xFFFFFFFFu, false, 0},
        {"18446744073709551617", 0xFFFFFFFFu, false, 0},  // wraps a 64-bit reading
        {"65536", 65535, false, 0},
        {"2", 1, false, 0},
        {"", 0xFFFFFFFFu, false, 0},
        {"-1", 0xFFFFFFFFu, false, 0},
        {"+1", 0xFFFFFFFFu, false, 0},
        {" 1", 0xFFFFFFFFu, false, 0},
        {"1 ", 0xFFFFFFFFu, false, 0},
        {"12a", 0xFFFFFFFFu, false, 0},
        {"0x10", 0xFFFFFFFFu, false, 0},
    };
    for (const auto& c : cases) {
        // 77 is the value of no row, so a parser that stored 0 or a partial reading before
        // refusing would show up here. The value column of a refused row is not used. The row that
        // wraps is 2^64 + 1, which would come out as an acceptable 1 if the overflow went
        // unnoticed.
        std::uint32_t v = 77;
        EXPECT_EQ(ParseNumber(c.word, &v, c.max), c.ok) << '"' << c.word << '"';
        EXPECT_EQ(v, c.ok ? c.value : 77u) << '"' << c.word << '"';
    }
}

TEST(ServiceWire, EveryVerbIsItsOwnWordAndRequestsCarryTheirArguments) {
    for (std::size_t i = 0; i < cdservice::Verbs().size(); ++i) {
        const auto& spec = cdservice::Verbs()[i];
        // The table is indexed by the enum's own value, so its rows must stand in the order of the
        // enum. A verb inserted in one and not at the same place in the other fails here.
        EXPECT_EQ(std::size_t(spec.verb), i) << spec.word;
        cdservice::Verb back{};
        // The lookup by word must lead back to the same verb; two rows sharing a word would fail
        // for at least one of them.
        ASSERT_TRUE(cdservice::VerbOf(spec.word, &back)) << spec.word;
        EXPECT_EQ(back, spec.verb) << spec.word;
    }
    cdservice::Verb verb{};
    // Words are matched by case, and STATE, which opens a pushed line, is no request.
    EXPECT_FALSE(cdservice::VerbOf("status", &verb));
    EXPECT_FALSE(cdservice::VerbOf("STATE", &verb));
    // Arguments follow the word in the order given, one space apart; without arguments there is no
    // trailing space.
    EXPECT_EQ(cdservice::Request(cdservice::Verb::SetVolume, {65535, 0, 1}), "SWVOL 65535 0 1");
    EXPECT_EQ(cdservice::Request(cdservice::Verb::Status), "STATUS");
}

TEST(ServiceWire, StatesReadBackAsWrittenAndMalformedOnesAreRefused) {
    using cdservice::MEDIUM_KNOWN, cdservice::MEDIUM_NONE, cdservice::MEDIUM_PENDING;
    using cdservice::TRAY_NOT_SEEN, cdservice::TRAY_SEEN_CLOSED, cdservice::TRAY_SEEN_OPEN;
    // Combinations a drive can really be in. The kind is 0 for a data disc as well as for no disc
    // or one still being identified, so a reader needs the medium to tell these apart.
    const struct {
        const char* name;
        std::uint32_t tray, medium, kind;
    } drives[] = {
        {"an audio disc identified", TRAY_SEEN_CLOSED, MEDIUM_KNOWN, DISC_AUDIO},
        {"a mixed disc identified", TRAY_SEEN_CLOSED, MEDIUM_KNOWN, DISC_MIXED},
        {"a data disc identified", TRAY_SEEN_CLOSED, MEDIUM_KNOWN, 0},
        {"a disc being identified", TRAY_SEEN_CLOSED, MEDIUM_PENDING, 0},
        {"an open tray", TRAY_SEEN_OPEN, MEDIUM_NONE, 0},
        {"a drive not looked at", TRAY_NOT_SEEN, MEDIUM_NONE, 0},
    };
    // Only the first eleven fields are set. Tray, medium and kind keep their defaults, which the
    // exact line expected below shows as the closing "2 0 0".
    const cdservice::ServiceState s{2, 3, 12, 400000, 215000, 401234, 32768, 0, true, 7, 5};
    for (const auto& d : drives) {
        SCOPED_TRACE(d.name);
        cdservice::ServiceState with = s;
        with.tray = d.tray;
        with.medium = d.medium;
        with.kind = d.kind;
        const std::string line = cdservice::FormatState(with);
        EXPECT_TRUE(cdservice::IsPushedLine(line));
        cdservice::ServiceState back;
        ASSERT_TRUE(cdservice::ParseState(line, &back)) << line;
        EXPECT_EQ(back, with);
    }
    EXPECT_EQ(cdservice::FormatState(s), "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 2 0 0");

    // Most rows are the line ending in "0 2 1" with one thing wrong. Besides the range of a single
    // field, the parser checks fields against each other: a kind other than 0 needs a medium that
    // is known.
    const char* bad[] = {
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5",          // an older service's, no drive
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 0 2",      // a field short
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 0 2 1 8",  // one too many
        "STATE 2 3 12 400000 215000 401234 32768 0 2 7 5 0 2 1",    // mute is 0 or 1
        "STATE 2 3 12 400000 -5 401234 32768 0 1 7 5 0 2 1",        // not a number
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 3 2 1",    // no such tray
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 0 3 1",    // no such medium
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 0 2 3",    // no such kind
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 0 1 1",    // a kind not known yet
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 1 0 2",    // a kind with no disc
        "OK 2 3 12 400000 215000 401234 32768 0 1 7 5 0 2 1",      "",
    };
    for (const char* b : bad) {
        // The parser must not touch its output on failure: a client keeps its last good state when
        // a line is refused.
        cdservice::ServiceState untouched = s;
        EXPECT_FALSE(cdservice::ParseState(b, &untouched)) << b;
        EXPECT_EQ(untouched, s) << b;
    }
    // Answers and pushed lines arrive on the same connection, so this test is what keeps one from
    // being taken for the other. STATE is not the only pushed line: the tray message counts too.
    for (const char* answer : {"OK", "OK 3", "FAIL"}) EXPECT_FALSE(cdservice::IsPushedLine(answer));
    EXPECT_TRUE(cdservice::IsPushedLine(cdservice::TRAY_OPEN));
}

TEST(ServiceWire, TablesOfContentsReadBackAsWrittenAndMalformedOnesAreRefused) {
    // The last track starts at 19000 and lasts 2000, which gives the total of 21000.
    const cdservice::WireToc toc{
        4, 2, 21000, {{0, 10000, true}, {10000, 9000, true}, {19000, 2000, false}}};
    const std::string words = cdservice::FormatToc(toc);
    // The 3 after the total is the number of tracks, written from the vector's size; then come
    // start, length and an audio flag of 0 or 1 for each track.
    EXPECT_EQ(words, "4 2 21000 3 0 10000 1 10000 9000 1 19000 2000 0");
    cdservice::WireToc back;
    ASSERT_TRUE(cdservice::ParseToc(cdservice::SplitWords(words), &back));
    EXPECT_EQ(back, toc);
    // In order: three tracks announced but two given, a flag of 2, a hundred tracks announced with
    // none following, no track count, and a length that is no number. The count has to agree with
    // the words that are there.
    for (const char* bad : {"4 2 21000 3 0 10000 1 10000 9000 1", "4 2 21000 1 0 10000 2",
                            "4 2 1 100", "4 2 21000", "4 2 21000 1 0 x 1"}) {
        cdservice::WireToc untouched = toc;
        EXPECT_FALSE(cdservice::ParseToc(cdservice::SplitWords(bad), &untouched)) << bad;
        EXPECT_EQ(untouched, toc) << bad;
    }
    std::uint32_t version = 0;
    ASSERT_TRUE(cdservice::ParseGreeting(cdservice::Greeting(), &version));
    EXPECT_EQ(version, cdservice::PROTOCOL_VERSION);
    // An ordinary answer with a number must not pass for a greeting.
    EXPECT_FALSE(cdservice::ParseGreeting("OK 2", &version));
}

// Runs the service inside the test process and hands it request lines directly, without a socket
// or a real sound device. A fresh service is built for each test, so nothing carries over between
// them.
class ServiceRequests : public ::testing::Test {
protected:
    void SetUp() override {
        dir = FixtureFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Track lengths are in CD frames, 75 to the second: 750 are 10 s and 150 are 2 s. The
        // tracks therefore start at 0, 10000 and 20000 ms and the disc ends at 22000, numbers the
        // tests below rely on.
        service = std::make_unique<CdService>(
            CreateDriveUnit(WriteCueImage(dir, "disc", {{true, 750}, {true, 750}, {false, 150}})),
            [this] { return std::make_unique<FakeOutput>(shared); }, nullptr);
    }
    std::string dir;
    std::shared_ptr<FakeOutput::Shared> shared = std::make_shared<FakeOutput::Shared>();
    // Declared last so that it is destroyed first, while the shared output state its factory hands
    // out still exists.
    std::unique_ptr<CdService> service;
};

TEST_F(ServiceRequests, TheStateTellsTheTrayAndTheDiscKindOfAnImageDrive) {
    // The steps build on one another, as they all go to one service. The disc's kind is known
    // before OPEN and is unchanged by it; the last EJECT shows that an opened disc is forgotten as
    // well.
    const struct {
        const char* request;  // nullptr: the state before any
        std::uint32_t tray, medium, kind;
    } steps[] = {
        {nullptr, cdservice::TRAY_SEEN_CLOSED, cdservice::MEDIUM_KNOWN, DISC_MIXED},
        {"EJECT 1", cdservice::TRAY_SEEN_OPEN, cdservice::MEDIUM_NONE, 0},
        {"EJECT 0", cdservice::TRAY_SEEN_CLOSED, cdservice::MEDIUM_KNOWN, DISC_MIXED},
        {"OPEN 3", cdservice::TRAY_SEEN_CLOSED, cdservice::MEDIUM_KNOWN, DISC_MIXED},
        {"EJECT 1", cdservice::TRAY_SEEN_OPEN, cdservice::MEDIUM_NONE, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.request ? step.request : "at start");
        if (step.request) {
            // A prefix test, since a successful OPEN carries a table of contents after its OK.
            ASSERT_EQ(service->Handle(step.request).rfind("OK", 0), 0u);
        }
        const cdservice::ServiceState s = service->State();
        EXPECT_EQ(s.tray, step.tray);
        EXPECT_EQ(s.medium, step.medium);
        EXPECT_EQ(s.kind, step.kind);
    }
}

TEST_F(ServiceRequests, WrongWordsAndArgumentsFailWithTheirReasonAndChangeNothing) {
    ASSERT_EQ(service->Handle("OPEN 3").rfind("OK ", 0), 0u);
    // 12000 ms lies 2 s into track 2, so the state compared later has a position and a track that
    // a wrongly obeyed request would disturb.
    ASSERT_EQ(service->Handle("SEEK 12000"), "OK");
    const cdservice::ServiceState before = service->State();
    EXPECT_EQ(before.track, 2u);
    // The answer tells which check failed: the word, the count of arguments, their form, or their
    // meaning on this disc. 65539 is 65536 + 3, so a track number cut to 16 bits would wrongly
    // find track 3. 99999999999 is all digits but exceeds 32 bits, and is refused as a number.
    const struct {
        const char* request;
        const char* answer;
    } refused[] = {
        {"", "FAIL unknown request"},
        {"NOPE", "FAIL unknown request"},
        {"seek 0", "FAIL unknown request"},
        {"WHY", "FAIL unknown request"},
        {"TITLE", "FAIL unknown request"},
        {"VOLCTL 0", "FAIL unknown request"},
        {"SEEK", "FAIL SEEK takes 1 numbers"},
        {"SEEK 0 1", "FAIL SEEK takes 1 numbers"},
        {"SEEK x", "FAIL SEEK takes unsigned decimal numbers"},
        {"SEEK -1", "FAIL SEEK takes unsigned decimal numbers"},
        {"SEEK 99999999999", "FAIL SEEK takes unsigned decimal numbers"},
        {"SWVOL 1 2", "FAIL SWVOL takes 3 numbers"},
        {"SWVOL 1 2 3 4", "FAIL SWVOL takes 3 numbers"},
        {"OPEN 99", "FAIL only drive 3 plays here"},
        {"TSTART 0", "FAIL no such track"},
        {"TSTART 65539", "FAIL no such track"},
        {"ISAUDIO 4", "FAIL no such track"},
        {"SUBSCRIBE", "FAIL not answered here: SUBSCRIBE"},
        {"STATUS 1", "FAIL STATUS takes 0 numbers"},
        {"EJECT", "FAIL EJECT takes 1 numbers"},
        // Measuring verbs are answered only with the debug switch on.
        {"FIRSTWRITE", "FAIL not answered here: FIRSTWRITE"},
        {"FRAMES", "FAIL not answered here: FRAMES"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(service->Handle(r.request), r.answer) << '"' << r.request << '"';
    // Compared once after all the refusals, so a change made by any of them is caught here.
    EXPECT_EQ(service->State(), before);
    EXPECT_EQ(service->Handle("TSTART 2"), "OK 10000");
    EXPECT_EQ(service->Handle("SWVOL 100 200 1"), "OK");
    EXPECT_EQ(service->Handle("GETVOL"), "OK 100 200 1");
    const cdservice::ServiceState after = service->State();
    EXPECT_EQ(after.left, 100u);
    EXPECT_EQ(after.right, 200u);
    EXPECT_TRUE(after.mute);
    // Setting the volume must not look like a change of disc.
    EXPECT_EQ(after.disc, before.disc);
    service->AnswerDebugVerbs(true);
    // The position is still 12000 ms; at 44100 frames a second that is 12000 * 441 / 10 = 529200.
    // Multiplying first keeps the division exact.
    EXPECT_EQ(service->Handle("FRAMES"), "OK " + std::to_string(12000 * 441 / 10));
    ASSERT_EQ(service->Handle("CLOSE"), "OK");
    EXPECT_EQ(service->State().status, CDAUDIO_NOT_READY);
    EXPECT_EQ(service->State().track, 0u);
    EXPECT_EQ(service->Handle("TOC"), "FAIL no disc");
    ASSERT_EQ(service->Handle("OPEN 3").rfind("OK ", 0), 0u);
    // The disc number counts openings, so a client can notice a new disc even when its length and
    // tracks are identical.
    EXPECT_EQ(service->State().disc, before.disc + 1);  // a new disc, though just as long
}

// Every verb of the table has its handler, and every answer has the shape its row promises: the
// table is what clients read answers by.
TEST_F(ServiceRequests, EveryVerbIsAnsweredInTheShapeOfItsRow) {
    // Catches a verb added to the table without a handler.
    EXPECT_TRUE(CdService::UnboundVerbs().empty());
    service->AnswerDebugVerbs(true);
    const std::string open = service->Handle("OPEN 3");
    cdservice::WireToc toc;
    std::vector<std::string> words;
    ASSERT_TRUE(cdservice::ParseReply(open, &words, nullptr)) << open;
    ASSERT_TRUE(cdservice::ParseToc(words, &toc)) << open;
    // The number in the table of contents and the one in the state must agree, as they let a
    // client match the two.
    EXPECT_EQ(toc.disc, service->State().disc);
    EXPECT_EQ(toc.totalMs, 22000u);
    EXPECT_EQ(toc.tracks, (std::vector<cdservice::TocTrack>{
                              {0, 10000, true}, {10000, 10000, true}, {20000, 2000, false}}));
    for (const auto& spec : cdservice::Verbs()) {
        // Left out are verbs that belong to a connection, which Handle refuses, and verbs such as
        // Eject and Close that would take the disc away from the rows after them.
        if (spec.connection || spec.verb == cdservice::Verb::Quit ||
            spec.verb == cdservice::Verb::HandOver || spec.verb == cdservice::Verb::Eject ||
            spec.verb == cdservice::Verb::Close)
            continue;
        // Arguments that make sense on this disc: track 1, a position, full volume.
        const std::uint32_t sample[3] = {spec.verb == cdservice::Verb::Open ? 3u : 1u, 65535, 0};
        std::string request = spec.word;
        // There are three samples, so a verb with a fourth argument needs a fourth one added
        // first.
        for (std::size_t i = 0; i < spec.args; ++i) request += ' ' + std::to_string(sample[i]);
        const std::string answer = service->Handle(request);
        SCOPED_TRACE(request + " -> " + answer);
        ASSERT_TRUE(cdservice::ParseReply(answer, &words, nullptr));
        switch (spec.reply) {
            case cdservice::ReplyShape::Nothing:
                // The words vector is reused from verb to verb, so this also needs ParseReply to
                // clear what the previous answer left.
                EXPECT_TRUE(words.empty());
                break;
            case cdservice::ReplyShape::Number:
            case cdservice::ReplyShape::Numbers: {
                // replyWords is consulted for Numbers alone; Number always means one word.
                EXPECT_EQ(words.size(),
                          spec.reply == cdservice::ReplyShape::Number ? 1u : spec.replyWords);
                std::uint32_t v = 0;
                for (const auto& w : words) EXPECT_TRUE(cdservice::ParseNumber(w, &v)) << w;
                break;
            }
            case cdservice::ReplyShape::Clock:
                ASSERT_EQ(words.size(), 1u);
                // A clock may exceed the 32 bits ParseNumber reads, so only its digits are
                // checked; 20 of them are enough for the largest 64-bit value.
                EXPECT_TRUE(!words[0].empty() && words[0].size() <= 20 &&
                            words[0].find_first_not_of("0123456789") == std::string::npos)
                    << words[0];
                break;
            case cdservice::ReplyShape::Words:
                EXPECT_FALSE(words.empty());
                break;
            case cdservice::ReplyShape::Toc:
                EXPECT_TRUE(cdservice::ParseToc(words, &toc));
                break;
            case cdservice::ReplyShape::Titles:
                EXPECT_EQ(words.size(), 4u);
                break;
        }
    }
}

}  // namespace
