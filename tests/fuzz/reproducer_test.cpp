// Every input the fuzz targets ever stopped on, and their seed corpora, run through the same
// bodies in the normal suite (and so under the sanitizers in the sanitizer build); every image
// among the reproducers is refused with a reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "cdd/discs/disc_source.h"
#include "fuzz/fuzz_bodies.h"

namespace {

using Body = int (*)(const std::uint8_t*, std::size_t);

const std::map<std::string, Body> BODIES = {
    {"profile", FuzzProfile},
    {"skin_values", FuzzSkinValues},
    {"button_loader", FuzzButtonLoader},
    {"bitmap", FuzzBitmap},
    {"cue", FuzzCue},
    {"toc", FuzzToc},
    {"nrg", FuzzNrg},
    {"service_request", FuzzServiceRequest},
    {"registry_wire", FuzzRegistryWire},
    {"release_json", FuzzReleaseJson},
};

std::vector<std::uint8_t> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs each file under <root>/<target>/ through its target's body.
void RunAll(const std::string& root, bool imagesRefused) {
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    for (const auto& folder : std::filesystem::directory_iterator(root)) {
        const std::string target = folder.path().filename();
        const auto body = BODIES.find(target);
        ASSERT_NE(body, BODIES.end()) << "no fuzz target " << target;
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(file.path().string());
            const auto bytes = Bytes(file.path());
            EXPECT_EQ(body->second(bytes.data(), bytes.size()), 0);
            if (!imagesRefused || (target != "cue" && target != "toc" && target != "nrg")) continue;
            const std::string ext = target == "nrg" ? ".nrg" : "." + target;
            const std::string path = WriteFuzzFile("repro" + ext, bytes.data(), bytes.size());
            std::string error;
            EXPECT_FALSE(OpenDiscImage(path, &error));
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(FuzzReproducers, EveryFoundInputIsRefusedCleanly) {
    RunAll(SPINDLE_FUZZ_DATA, true);
}

TEST(FuzzReproducers, SeedCorporaRunThroughTheirTargets) {
    RunAll(SPINDLE_FUZZ_CORPUS, false);
}

}  // namespace
