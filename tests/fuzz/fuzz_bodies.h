// The fuzz targets' bodies: each takes one input and must neither crash nor trip a sanitizer.
// libFuzzer drives them in the fuzz build; the reproducer table runs them in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

int FuzzProfile(const std::uint8_t* data, std::size_t size);
int FuzzSkinValues(const std::uint8_t* data, std::size_t size);
int FuzzButtonLoader(const std::uint8_t* data, std::size_t size);
int FuzzBitmap(const std::uint8_t* data, std::size_t size);
int FuzzCue(const std::uint8_t* data, std::size_t size);
int FuzzToc(const std::uint8_t* data, std::size_t size);
int FuzzNrg(const std::uint8_t* data, std::size_t size);
int FuzzServiceRequest(const std::uint8_t* data, std::size_t size);
int FuzzRegistryWire(const std::uint8_t* data, std::size_t size);
int FuzzReleaseJson(const std::uint8_t* data, std::size_t size);

// A private folder for the files a body writes, made once per process and removed at its exit.
const std::string& FuzzFolder();
// Writes the input to `name` in FuzzFolder() and returns its path.
std::string WriteFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size);
// Stops the process when an invariant of a body does not hold, so the fuzzer keeps the input.
void FuzzCheck(bool holds, const char* what);
