// The log's store alone (window/repeatinglines): how many lines it keeps per
// byte of heap for floods in which a share of the sends fails, and how fast
// it appends and reads. The heap is counted here, by replacing operator new,
// so the figure is what the store really takes, not what it says it takes.
//
//   logstore [REQUESTS]     default 2,000,000 requests a mix
//
// Uses only append, at, size and runCount, so the same file measures any
// version of the store.
#include "bench/floodlines.h"
#include "window/repeatinglines.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

std::size_t liveBytes = 0;
std::size_t liveBlocks = 0;

} // namespace

// Each block carries its size in front of it, so delete can count it off.
void* operator new(std::size_t size)
{
    auto* block = static_cast<std::max_align_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    liveBytes += size;
    ++liveBlocks;
    return block + 1;
}

void operator delete(void* pointer) noexcept
{
    if (!pointer)
        return;
    auto* block = static_cast<std::max_align_t*>(pointer) - 1;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    --liveBlocks;
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete[](void* pointer) noexcept
{
    operator delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}

namespace {

// A flood of requests as the store meets it, with what it could not send.
struct Case {
    const char* name;
    floodlines::Mix mix;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void measure(const Case& mix, std::uint64_t requests)
{
    std::vector<std::uint32_t> lines = floodlines::floodLines(requests, mix.mix);
    lines.insert(lines.begin(), floodlines::listeningLine);
    std::mt19937_64 random(67);
    std::uniform_int_distribution<std::uint64_t> anyLine(0, lines.size() - 1);
    std::vector<std::uint64_t> lookups(1'000'000);
    for (std::uint64_t& line : lookups)
        line = anyLine(random);

    const std::size_t bytesBefore = liveBytes;
    const std::size_t blocksBefore = liveBlocks;
    auto* store = new RepeatingLines;
    const auto appending = std::chrono::steady_clock::now();
    for (std::uint32_t text : lines)
        store->append(text);
    const double appendSeconds = secondsSince(appending);
    const std::size_t bytes = liveBytes - bytesBefore;
    const std::size_t blocks = liveBlocks - blocksBefore;

    std::uint64_t wrong = 0;
    const auto reading = std::chrono::steady_clock::now();
    for (std::uint64_t line : lookups)
        wrong += store->at(line) != lines[line];
    const double readSeconds = secondsSince(reading);
    for (std::uint64_t line = 0; line < lines.size(); ++line)
        wrong += store->at(line) != lines[line];
    const std::size_t runs = store->runCount();
    delete store;

    std::printf("| %-28s | %9zu | %9zu | %11zu | %6zu | %9.2f | %7.3f | %6.1f | %5.0f | %s\n",
                mix.name, lines.size(), runs, bytes, blocks, double(lines.size()) / double(bytes),
                double(bytes) / (1 << 20), appendSeconds * 1e9 / double(lines.size()),
                readSeconds * 1e9 / double(lookups.size()),
                wrong == 0 ? "|" : "| LINES READ WRONG");
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t requests = argc > 1 ? std::stoull(argv[1]) : 2'000'000;
    const Case mixes[] = {
        {"no send fails", {}},
        {"0.1 % fail", {0.001}},
        {"1 % fail", {0.01}},
        {"40 % fail", {0.4}},
        {"50 % fail", {0.5}},
        {"90 % fail", {0.9}},
        {"every 1024th fails", {0, 1024}},
        {"every 1025th fails", {0, 1025}},
        {"spells of up to 3000", {0, 0, 3000}},
        {"spells of up to 100", {0, 0, 100}},
        {"operator: 3 addresses, 25 %", {0.25, 0, 0, 3}},
        {"operator: 250 addresses", {0.25, 0, 0, 250}},
    };
    std::printf("%llu requests a mix\n\n", static_cast<unsigned long long>(requests));
    std::printf("| %-28s | %9s | %9s | %11s | %6s | %9s | %7s | %6s | %5s |\n", "mix", "lines",
                "runs", "heap bytes", "allocs", "lines/B", "heap MB", "ns/add", "ns/at");
    std::printf("|------------------------------|-----------|-----------|-------------|--------|"
                "-----------|---------|--------|-------|\n");
    for (const Case& mix : mixes)
        measure(mix, requests);
}
