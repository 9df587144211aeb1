/*
 * Stores a long sequence of numbers as repeating runs and bit-packed pieces, and finds any line
 * again by its number. Each appended number first tries to extend the open run; when the pattern
 * breaks, the run is either sealed whole or unrolled into the open packed piece. Sealed pieces
 * fill fixed-size blocks, and the oldest block is reused once the budget is reached. Between calls
 * the pieces follow one another without gaps, the open run starting where the open packed piece
 * ends, and the lookup relies on that.
 */
#include "window/repeatinglines.h"

#include <algorithm>
#include <iterator>

namespace {

using Piece = RepeatingLines::Piece;

// A packed piece of one or two bits a line names its texts in a palette of
// up to four; past four texts it keeps their numbers, 8, 16 or 32 bits each.
constexpr std::size_t paletteSize = 4;

bool usesPalette(unsigned width)
{
    return width <= 2;
}

std::size_t firstDataWord(unsigned width)
{
    return usesPalette(width) ? paletteSize : 0;
}

std::uint64_t capacity(unsigned width)
{
    // One bit a line gives (26 - 4) * 32 = 704 lines and two bits 352; without a palette, 8, 16
    // and 32 bits give 104, 52 and 26.
    return (Piece::wordCount - firstDataWord(width)) * 32 / width;
}

std::uint32_t codeAt(const Piece& piece, std::uint64_t index)
{
    const std::uint64_t bit = index * piece.width;
    const std::uint32_t word = piece.words[firstDataWord(piece.width) + bit / 32];
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own. The
    // widths in use all divide 32, so no code straddles two words.
    const std::uint32_t mask = piece.width == 32 ? ~0u : (1u << piece.width) - 1;
    return (word >> (bit % 32)) & mask;
}

void putCode(Piece& piece, std::uint64_t index, std::uint32_t code)
{
    const std::uint64_t bit = index * piece.width;
    // Only sets bits, so the slot must still be zero: new pieces start zeroed and repack() clears
    // the data words.
    piece.words[firstDataWord(piece.width) + bit / 32] |= code << (bit % 32);
}

std::uint32_t packedText(const Piece& piece, std::uint64_t index)
{
    const std::uint32_t code = codeAt(piece, index);
    return usesPalette(piece.width) ? piece.words[code] : code;
}

std::uint32_t textOf(const Piece& piece, std::uint64_t line)
{
    const std::uint64_t index = line - piece.first;
    return piece.width == 0 ? piece.words[index % piece.known] : packedText(piece, index);
}

const std::uint32_t* paletteEnd(const Piece& piece)
{
    return piece.words.data() + piece.known;
}

const std::uint32_t* inPalette(const Piece& piece, std::uint32_t text)
{
    return std::find(piece.words.data(), paletteEnd(piece), text);
}

unsigned numberWidth(std::uint32_t text)
{
    return text <= 0xff ? 8 : text <= 0xffff ? 16 : 32;
}

// The narrowest width that holds the piece's texts and TEXT.
unsigned widthWith(const Piece& piece, std::uint32_t text)
{
    // Once a piece holds plain numbers it never goes back to a palette; it can only widen, as from
    // 8 to 16 bits when text 300 arrives.
    if (!usesPalette(piece.width))
        return std::max(unsigned{piece.width}, numberWidth(text));
    const std::size_t texts = piece.known + (inPalette(piece, text) == paletteEnd(piece) ? 1 : 0);
    if (texts <= 2)
        return 1;
    if (texts <= paletteSize)
        return 2;
    // A fifth text ends the palette, and the width must suit the largest of all five: texts 0 to 3
    // joined by 300 need 16 bits.
    return numberWidth(std::max(text, *std::max_element(piece.words.data(), paletteEnd(piece))));
}

// The caller must have made room and set a sufficient width with makeRoomFor(), since nothing is
// checked here.
void push(Piece& piece, std::uint32_t text)
{
    std::uint32_t code = text;
    if (usesPalette(piece.width)) {
        const std::uint32_t* found = inPalette(piece, text);
        if (found == paletteEnd(piece))
            piece.words[piece.known++] = text;
        // For a new text, found still points at the old palette end, which is the slot just
        // filled, so the code is right in both cases.
        code = std::uint32_t(found - piece.words.data());
    }
    putCode(piece, piece.length++, code);
}

// The piece's lines again, WIDTH bits each.
void repack(Piece& piece, unsigned width)
{
    // All lines are unpacked before the words are overwritten; 26 * 32 = 832 entries are enough
    // for the 704 lines a piece holds at most.
    std::array<std::uint32_t, Piece::wordCount * 32> texts;
    const std::uint64_t length = piece.length;
    for (std::uint64_t index = 0; index < length; ++index)
        texts[index] = packedText(piece, index);
    // Going from one bit to two, the palette stays in place and the lines keep their codes; only
    // plain numbers take over its words.
    if (!usesPalette(width))
        piece.known = 0;
    piece.width = std::uint8_t(width);
    piece.length = 0;
    std::fill(piece.words.begin() + std::ptrdiff_t(firstDataWord(width)), piece.words.end(), 0);
    for (std::uint64_t index = 0; index < length; ++index)
        push(piece, texts[index]);
}

// Whether the piece takes TEXT, packed wider if it must be.
bool makeRoomFor(Piece& piece, std::uint32_t text)
{
    const unsigned width = widthWith(piece, text);
    // Room is judged at the new width: 300 one-bit lines can be repacked to two bits for a third
    // text, but 400 exceed 352, so the piece is left as it is and refused.
    if (piece.length >= capacity(width))
        return false;
    if (width != piece.width)
        repack(piece, width);
    return true;
}

Piece packedFrom(std::uint64_t first)
{
    Piece piece;
    piece.first = first;
    return piece;
}

Piece runFrom(std::uint64_t first, std::uint32_t text)
{
    Piece run;
    run.first = first;
    run.width = 0;
    run.known = 1;
    run.length = 1;
    run.words[0] = text;
    return run;
}

Piece noRun(std::uint64_t first)
{
    // A pattern length of 1 keeps the modulo in textOf() defined, while a length of 0 marks the
    // run as absent.
    Piece run = runFrom(first, 0);
    run.length = 0;
    return run;
}

} // namespace

RepeatingLines::RepeatingLines(std::size_t budget) : run_(noRun(0)), budget_(budget) {}

void RepeatingLines::append(std::uint32_t text)
{
    ++size_;
    if (run_.length > 0) {
        const std::size_t period = run_.known;
        // The pattern goes on...
        if (run_.words[run_.length % period] == text) {
            ++run_.length;
            return;
        }
        // ...or, not yet repeated, it grows by this line.
        if (run_.length == period && period < longestPattern) {
            run_.words[run_.known++] = text;
            ++run_.length;
            return;
        }
        endRun();
    }
    run_ = runFrom(size_ - 1, text);
}

// A long run becomes a piece of its own; a short one is packed with the
// lines before it.
void RepeatingLines::endRun()
{
    if (run_.length >= shortestRun) {
        // The packed lines come before the run, so they are sealed first; the lookup needs the
        // pieces in line order.
        if (packed_.length > 0)
            seal(packed_);
        seal(run_);
        packed_ = packedFrom(run_.first + run_.length);
    } else {
        for (std::uint64_t index = 0; index < run_.length; ++index)
            pack(run_.words[index % run_.known]);
    }
    run_ = noRun(packed_.first + packed_.length);
}

void RepeatingLines::pack(std::uint32_t text)
{
    if (!makeRoomFor(packed_, text)) {
        seal(packed_);
        packed_ = packedFrom(packed_.first + packed_.length);
    }
    // A fresh piece takes any text without another check, as a first text always fits a one-bit
    // palette.
    push(packed_, text);
}

// Past the budget, the oldest block is given up and takes the new pieces.
void RepeatingLines::seal(const Piece& piece)
{
    if (blocks_.empty() || lastBlockPieces_ == piecesPerBlock) {
        std::unique_ptr<Block> block;
        // A block is 256 * 128 = 32768 bytes, so the default budget allows 2048 blocks. The first
        // block is allocated even if the budget is smaller than that.
        if (!blocks_.empty() && (blocks_.size() + 1) * sizeof(Block) > budget_) {
            block = std::move(blocks_.front());
            blocks_.erase(blocks_.begin());
            // The oldest line kept is now the first of the next block, or of the piece being
            // sealed if the only block was taken.
            givenUp_ = blocks_.empty() ? piece.first : blocks_.front()->pieces[0].first;
        } else {
            block = std::make_unique<Block>();
        }
        blocks_.push_back(std::move(block));
        lastBlockPieces_ = 0;
    }
    blocks_.back()->pieces[lastBlockPieces_++] = piece;
}

namespace {

bool continuesWith(const Piece& run, const std::vector<std::uint32_t>& pattern)
{
    if (run.length == 0 || run.known != pattern.size())
        return false;
    for (std::size_t offset = 0; offset < pattern.size(); ++offset) {
        // Compares with the lines the run would produce next: a run of 5, 7 with length 4
        // continues with 5, 7, but with length 3 it would go on with 7.
        if (run.words[(run.length + offset) % run.known] != pattern[offset])
            return false;
    }
    return true;
}

} // namespace

void RepeatingLines::appendRepeated(const std::vector<std::uint32_t>& pattern, std::uint64_t times)
{
    // Line by line until the open run repeats the pattern, which takes a few
    // times at most; then the rest at once.
    for (; times > 0 && !pattern.empty(); --times) {
        if (continuesWith(run_, pattern)) {
            // Here times counts the repeats still to be added, as the loop has taken off those
            // appended line by line.
            run_.length += times * pattern.size();
            size_ += times * pattern.size();
            return;
        }
        for (std::uint32_t text : pattern)
            append(text);
    }
}

void RepeatingLines::clear()
{
    // The swap releases the vector's own storage too, which clear() would keep.
    std::vector<std::unique_ptr<Block>>().swap(blocks_);
    lastBlockPieces_ = 0;
    packed_ = packedFrom(0);
    run_ = noRun(0);
    size_ = 0;
    givenUp_ = 0;
}

// Expects a line from givenUp_ up to but not including packed_.first, so a block and a piece
// starting at or before it exist. Both searches find the first start beyond the line and step back
// one.
const RepeatingLines::Piece& RepeatingLines::sealedPieceOf(std::uint64_t line) const
{
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), line,
                         [](std::uint64_t number, const std::unique_ptr<Block>& block) {
                             return number < block->pieces[0].first;
                         });
    const auto block = std::prev(after);
    // The last block may be partly filled, and a reused one still holds old pieces behind the new
    // ones, so the search stops at lastBlockPieces_.
    const std::size_t pieces = after == blocks_.end() ? lastBlockPieces_ : piecesPerBlock;
    const auto begin = (*block)->pieces.begin();
    const auto piece = std::upper_bound(
        begin, begin + std::ptrdiff_t(pieces), line,
        [](std::uint64_t number, const Piece& piece) { return number < piece.first; });
    return *std::prev(piece);
}

std::uint32_t RepeatingLines::at(std::uint64_t line) const
{
    if (line < givenUp_)
        return givenUpText;
    // Tested from the newest part back, so each comparison with a first line is enough to pick the
    // part.
    if (line >= run_.first)
        return textOf(run_, line);
    if (line >= packed_.first)
        return textOf(packed_, line);
    return textOf(sealedPieceOf(line), line);
}

std::size_t RepeatingLines::runCount() const
{
    const std::size_t sealed =
        blocks_.empty() ? 0 : (blocks_.size() - 1) * piecesPerBlock + lastBlockPieces_;
    return sealed + (packed_.length > 0 ? 1 : 0) + (run_.length > 0 ? 1 : 0);
}

std::size_t RepeatingLines::bytes() const
{
    // The two open pieces are counted within sizeof(*this).
    return sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) + blocks_.size() * sizeof(Block);
}
