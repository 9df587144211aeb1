#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The log's lines as numbers of their texts, at a small and constant cost per
// line whatever the mix. A stretch that repeats a short pattern long enough
// is one run, however long it goes on: a flood is the same two lines over and
// over, and billions of them take a few bytes. Everything else is packed a bit
// or two a line, each piece with a palette of its few texts: a flood in which
// some sends fail breaks the pattern at every failure, and stays under a
// byte a line (bench/README.md). Runs and packed lines are fixed-size pieces
// in blocks, so no run has an allocation of its own. Lines are counted in 64
// bits.
//
// Past a memory budget the oldest lines are given up, a block at a time. They
// keep their numbers and read as givenUpText, so the lines in view and the
// selection stay where they were.
class RepeatingLines {
public:
    // The longest pattern looked for; past it a new run begins.
    static constexpr std::size_t longestPattern = 16;
    // A repeating stretch becomes a piece of its own from this many lines on;
    // shorter ones are cheaper packed.
    static constexpr std::uint64_t shortestRun = 2048;
    static constexpr std::size_t defaultBudget = std::size_t{64} << 20;
    // What a given-up line reads as; never the number of a text.
    static constexpr std::uint32_t givenUpText = 0xffffffff;

    explicit RepeatingLines(std::size_t budget = defaultBudget);

    void append(std::uint32_t text);
    // The pattern, TIMES over, as if appended line by line.
    void appendRepeated(const std::vector<std::uint32_t>& pattern, std::uint64_t times);
    void clear();

    std::uint64_t size() const { return size_; }
    std::uint32_t at(std::uint64_t line) const;
    // Lines 0 to givenUpCount() - 1 were given up to keep within the budget.
    std::uint64_t givenUpCount() const { return givenUp_; }
    std::size_t budget() const { return budget_; }
    // The pieces that hold the lines, and the memory they take.
    std::size_t runCount() const;
    std::size_t bytes() const;

    // A run of a repeating pattern, or lines packed with a palette of their texts.
    struct Piece {
        static constexpr std::size_t wordCount = 26;

        std::uint64_t first = 0; // the number of its first line
        std::uint64_t length = 0;
        std::uint8_t width = 1; // bits a packed line; 0 for a run
        std::uint8_t known = 0; // texts in the palette, or the run's pattern length
        std::array<std::uint32_t, wordCount> words{};
    };
    static_assert(sizeof(Piece) == 128);
    static constexpr std::size_t piecesPerBlock = 256;
    struct Block {
        std::array<Piece, piecesPerBlock> pieces;
    };

private:
    void endRun();
    void pack(std::uint32_t text);
    void seal(const Piece& piece);
    const Piece& sealedPieceOf(std::uint64_t line) const;

    // In the order of their lines: the given-up lines, the blocks of sealed
    // pieces (all full but the last), the open packed piece, the open run.
    std::uint64_t givenUp_ = 0;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::size_t lastBlockPieces_ = 0;
    Piece packed_;
    Piece run_;
    std::uint64_t size_ = 0;
    std::size_t budget_;
};
