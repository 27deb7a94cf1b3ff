// The service's wire as both sides read it: numbers, verbs and their arguments, pushed states.
#include <gtest/gtest.h>

#include "cdd/cd_service.h"
#include "cdd/disc_fixture.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/cdaudio/service_protocol.h"
#include "support/fake_output.h"

namespace {

using cdservice::ParseNumber;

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
        std::uint32_t v = 77;
        EXPECT_EQ(ParseNumber(c.word, &v, c.max), c.ok) << '"' << c.word << '"';
        EXPECT_EQ(v, c.ok ? c.value : 77u) << '"' << c.word << '"';
    }
}

TEST(ServiceWire, EveryVerbIsItsOwnWordAndRequestsCarryTheirArguments) {
    for (std::size_t i = 0; i < cdservice::Verbs().size(); ++i) {
        const auto& spec = cdservice::Verbs()[i];
        EXPECT_EQ(std::size_t(spec.verb), i) << spec.word;
        cdservice::Verb back{};
        ASSERT_TRUE(cdservice::VerbOf(spec.word, &back)) << spec.word;
        EXPECT_EQ(back, spec.verb) << spec.word;
    }
    cdservice::Verb verb{};
    EXPECT_FALSE(cdservice::VerbOf("status", &verb));
    EXPECT_FALSE(cdservice::VerbOf("STATE", &verb));
    EXPECT_EQ(cdservice::Request(cdservice::Verb::SetVolume, {65535, 0, 1}), "SWVOL 65535 0 1");
    EXPECT_EQ(cdservice::Request(cdservice::Verb::Status), "STATUS");
}

TEST(ServiceWire, StatesReadBackAsWrittenAndMalformedOnesAreRefused) {
    cdservice::ServiceState s{2, 3, 12, 400000, 215000, 401234, 32768, 0, true, 7, 5};
    const std::string line = cdservice::FormatState(s);
    EXPECT_TRUE(cdservice::IsPushedLine(line));
    cdservice::ServiceState back;
    ASSERT_TRUE(cdservice::ParseState(line, &back)) << line;
    EXPECT_EQ(back, s);

    const char* bad[] = {
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7",      // a field short
        "STATE 2 3 12 400000 215000 401234 32768 0 1 7 5 8",  // one too many
        "STATE 2 3 12 400000 215000 401234 32768 0 2 7 5",    // mute is 0 or 1
        "STATE 2 3 12 400000 -5 401234 32768 0 1 7 5",
        "OK 2 3 12 400000 215000 401234 32768 0 1 7 5",
        "",
    };
    for (const char* b : bad) {
        cdservice::ServiceState untouched = s;
        EXPECT_FALSE(cdservice::ParseState(b, &untouched)) << b;
        EXPECT_EQ(untouched, s) << b;
    }
    for (const char* answer : {"OK", "OK 3", "FAIL"}) EXPECT_FALSE(cdservice::IsPushedLine(answer));
    EXPECT_TRUE(cdservice::IsPushedLine(cdservice::TRAY_OPEN));
}

TEST(ServiceRequests, WrongWordsAndArgumentsFailAndChangeNothing) {
    const std::string dir = FixtureFolder("requests");
    auto shared = std::make_shared<FakeOutput::Shared>();
    CdService service(CreateDriveUnit(WriteCueImage(dir, "disc", {{true, 750}, {true, 750}})),
                      [shared] { return std::make_unique<FakeOutput>(shared); }, {});
    ASSERT_EQ(service.Handle("OPEN 3"), "OK");
    ASSERT_EQ(service.Handle("SEEK 12000"), "OK");
    const cdservice::ServiceState before = service.State();
    EXPECT_EQ(before.track, 2u);
    const char* refused[] = {
        "",         "NOPE",     "seek 0",           "SEEK",      "SEEK 0 1",
        "SEEK x",   "SEEK -1",  "SEEK 99999999999", "SWVOL 1 2", "SWVOL 1 2 3 4",
        "OPEN 99",  "TSTART 0", "TSTART 65539",     "ISAUDIO 3", "SUBSCRIBE",
        "STATUS 1", "EJECT",
    };
    for (const char* r : refused) EXPECT_EQ(service.Handle(r), "FAIL") << '"' << r << '"';
    EXPECT_EQ(service.State(), before);
    EXPECT_EQ(service.Handle("TSTART 2"), "OK 10000");
    EXPECT_EQ(service.Handle("SWVOL 100 200 1"), "OK");
    EXPECT_EQ(service.Handle("GETVOL"), "OK 100 200 1");
    const cdservice::ServiceState after = service.State();
    EXPECT_EQ(after.left, 100u);
    EXPECT_EQ(after.right, 200u);
    EXPECT_TRUE(after.mute);
    EXPECT_EQ(after.disc, before.disc);
    ASSERT_EQ(service.Handle("CLOSE"), "OK");
    EXPECT_EQ(service.State().status, CDAUDIO_NOT_READY);
    EXPECT_EQ(service.State().track, 0u);
    ASSERT_EQ(service.Handle("OPEN 3"), "OK");
    EXPECT_EQ(service.State().disc, before.disc + 1);  // a new disc, though just as long
}

}  // namespace
