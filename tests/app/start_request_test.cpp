// The command line's images: which shapes open an image, which keep the command words as they
// were, and which files can be handed to the playback service as the disc.
#include "app/start_request.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

StartRequest Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "spindle");
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    return ParseStartRequest(static_cast<int>(argv.size()), argv.data(),
                             [](const std::string& path) { return path == "/media/cdrom"; });
}

TEST(StartRequest, ImagesWordsAndEverythingElse) {
    struct Case {
        std::vector<const char*> args;
        const char* text;
        const char* image;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{"PLAY"}, "PLAY", ""},
        {{"close"}, "close", ""},
        {{"disc.cue"}, "", "disc.cue"},
        {{"/home/me/Music/Live.TOC"}, "", "/home/me/Music/Live.TOC"},
        {{"old.Nrg"}, "", "old.Nrg"},
        {{"PLAY", "disc.cue"}, "PLAY", "disc.cue"},
        {{"pLaY", "disc.toc"}, "pLaY", "disc.toc"},
        // An inserted disc, as a desktop names it: its mount.
        {{"PLAY", "/media/cdrom"}, "PLAY", ""},
        // Not an image: as before, the words are the text, which no rule takes as a word.
        {{"disc.bin"}, "disc.bin", ""},
        {{"PLAY", "disc.wav"}, "PLAY disc.wav", ""},
        {{".cue"}, ".cue", ""},
        {{"music/.cue"}, "music/.cue", ""},
        {{"CLOSE", "disc.cue"}, "CLOSE disc.cue", ""},
        {{"PLAY", "disc.cue", "more"}, "PLAY disc.cue more", ""},
        {{"disc.cue", "PLAY"}, "disc.cue PLAY", ""},
        {{"PLAY", "/media/other"}, "PLAY /media/other", ""},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const char* a : c.args) name += std::string(a) + " ";
        const StartRequest got = Parse(c.args);
        EXPECT_EQ(got.commandText, c.text) << name;
        EXPECT_EQ(got.image, c.image) << name;
    }
}

TEST(StartRequest, OnlyAReadableRegularFileIsAnImageToOpen) {
    TempFolder folder;
    const std::string disc = folder.Path() + "/disc.cue";
    std::ofstream(disc) << "FILE \"disc.bin\" BINARY\n";
    ::mkdir((folder.Path() + "/folder.cue").c_str(), 0700);
    ::mkfifo((folder.Path() + "/pipe.cue").c_str(), 0600);

    std::string error;
    EXPECT_EQ(ReadableImagePath(disc, &error), disc);
    // A relative name reaches the service, which runs elsewhere, as an absolute one.
    const std::string here = std::filesystem::current_path();
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    EXPECT_EQ(ReadableImagePath("disc.cue", &error), disc);
    ASSERT_EQ(::chdir(here.c_str()), 0);

    struct Case {
        std::string path;
        const char* reason;
    };
    const Case refused[] = {
        {folder.Path() + "/missing.cue", "No such file or directory"},
        {folder.Path() + "/folder.cue", "it is a folder"},
        {folder.Path() + "/pipe.cue", "it is not a regular file"},
    };
    for (const Case& c : refused) {
        error.clear();
        EXPECT_EQ(ReadableImagePath(c.path, &error), "") << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
    }
    if (::geteuid() != 0) {  // root reads any file
        ::chmod(disc.c_str(), 0);
        EXPECT_EQ(ReadableImagePath(disc, &error), "");
        EXPECT_EQ(error, "Permission denied");
    }
}

}  // namespace
