#include "ListMarks.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

#include "HiddenCharacters.h"
#include "TextParts.h"

namespace varnock {

bool IsWholeNumber(std::u16string_view key) {
    return !key.empty() &&
           std::all_of(key.begin(), key.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

TLineKind KindOfLine(std::u16string_view line, std::optional<TRelatePair>& pair) {
    if (line.empty()) return TLineKind::Empty;
    pair = PairFromLine(line);
    return pair ? TLineKind::Pair : TLineKind::Skipped;
}

TLineMark MarkOfLine(std::u16string_view line) {
    TLineMark mark;
    std::optional<TRelatePair> pair;
    mark.kind = KindOfLine(line, pair);
    mark.hidden = HoldsHiddenCharacter(line);
    if (mark.kind != TLineKind::Pair) return mark;
    mark.termNotNumber = !IsWholeNumber(pair->termKey);
    mark.objectNotNumber = !IsWholeNumber(pair->objectKey);
    return mark;
}

namespace {

// The pair as one key: a term key holds no separator, so the first ";" ends it. Keys of ASCII
// characters only, the usual numbers, are kept as bytes, short enough to need no allocation;
// others as their UTF-16 code units behind a byte that no ASCII key holds.
std::string PairKey(const TRelatePair& pair) {
    const auto ascii = [](std::u16string_view key) {
        return std::all_of(key.begin(), key.end(), [](char16_t c) { return c < 0x80; });
    };
    std::string key;
    if (ascii(pair.termKey) && ascii(pair.objectKey)) {
        key.reserve(pair.termKey.size() + 1 + pair.objectKey.size());
        for (const char16_t c : pair.termKey) key += char(c);
        key += ';';
        for (const char16_t c : pair.objectKey) key += char(c);
        return key;
    }
    key += '\xFF';
    for (const std::u16string_view part :
         {std::u16string_view(pair.termKey), std::u16string_view(u";"),
          std::u16string_view(pair.objectKey)})
        for (const char16_t c : part) {
            key += char(c & 0xFF);
            key += char(c >> 8);
        }
    return key;
}

}  // namespace

std::uint32_t TListMarks::TPairTable::Add(std::string key) {
    const std::size_t hash = std::hash<std::string_view>()(key);
    if ((used_ + 1) * 2 > slots_.size()) Grow(std::max<std::size_t>(64, slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (; slots_[i].pair != 0; i = (i + 1) & mask) {
        TPair& known = pairs_[slots_[i].pair - 1];
        if (slots_[i].hash == hash && known.key == key) {
            ++known.lines;
            return slots_[i].pair - 1;
        }
    }
    std::uint32_t pair;
    if (free_.empty()) {
        pair = std::uint32_t(pairs_.size());
        pairs_.push_back({std::move(key), hash, 1});
    } else {
        pair = free_.back();
        free_.pop_back();
        pairs_[pair] = {std::move(key), hash, 1};
    }
    slots_[i] = {hash, pair + 1};
    ++used_;
    return pair;
}

TLineCount TListMarks::TPairTable::Remove(std::uint32_t pair) {
    TPair& entry = pairs_[pair];
    if (--entry.lines != 0) return entry.lines;
    // Linear probing without tombstones: the slots after the freed one that would be found
    // through it move up.
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = SlotOf(pair);
    slots_[hole] = {};
    for (std::size_t j = (hole + 1) & mask; slots_[j].pair != 0; j = (j + 1) & mask) {
        const std::size_t home = slots_[j].hash & mask;
        // Whether home lies cyclically in (hole, j]: then the slot stays.
        const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        slots_[hole] = slots_[j];
        slots_[j] = {};
        hole = j;
    }
    entry.key = {};
    free_.push_back(pair);
    --used_;
    return 0;
}

std::size_t TListMarks::TPairTable::SlotOf(std::uint32_t pair) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = pairs_[pair].hash & mask;
    while (slots_[i].pair != pair + 1) i = (i + 1) & mask;
    return i;
}

void TListMarks::TPairTable::Reserve(std::size_t more) {
    std::size_t slots = std::max<std::size_t>(64, slots_.size());
    while ((used_ + more) * 2 > slots) slots *= 2;
    if (slots != slots_.size()) Grow(slots);
    // Doubling: a list that grows piece by piece would move every pair at each piece.
    if (pairs_.size() + more > pairs_.capacity())
        pairs_.reserve(std::max(pairs_.size() + more, 2 * pairs_.capacity()));
}

void TListMarks::TPairTable::Shrink() {
    if (used_ == 0 && !pairs_.empty()) {
        pairs_ = {};
        free_ = {};
        slots_ = {};
    } else if (slots_.size() > 1024 && used_ * 8 < slots_.size()) {
        Grow(std::max<std::size_t>(64, std::bit_ceil(used_ * 4)));
    }
}

void TListMarks::TPairTable::Grow(std::size_t slots) {
    std::vector<TSlot> old = std::exchange(slots_, std::vector<TSlot>(slots));
    const std::size_t mask = slots - 1;
    for (const TSlot& slot : old) {
        if (slot.pair == 0) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].pair != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

TListMarks::TLine TListMarks::Added(std::u16string_view text) {
    TLine line;
    std::optional<TRelatePair> pair;
    line.kind = KindOfLine(text, pair);
    if (line.kind == TLineKind::Empty) return line;
    line.hidden = HoldsHiddenCharacter(text);
    if (line.kind == TLineKind::Skipped) {
        ++counts_.skipped;
        return line;
    }
    line.termNotNumber = !IsWholeNumber(pair->termKey);
    line.objectNotNumber = !IsWholeNumber(pair->objectKey);
    ++counts_.pairs;
    if (line.termNotNumber || line.objectNotNumber) ++counts_.notNumbers;
    line.pair = pairs_.Add(PairKey(*pair));
    switch (pairs_.Lines(line.pair)) {
        case 2:
            ++counts_.repeatedPairs;
            ++counts_.pairsOnTwoLines;
            break;
        case 3:
            --counts_.pairsOnTwoLines;
            break;
        default:
            break;
    }
    return line;
}

void TListMarks::Removed(const TLine& line) {
    if (line.kind == TLineKind::Skipped) --counts_.skipped;
    if (line.kind != TLineKind::Pair) return;
    --counts_.pairs;
    if (line.termNotNumber || line.objectNotNumber) --counts_.notNumbers;
    switch (pairs_.Remove(line.pair)) {
        case 1:
            --counts_.repeatedPairs;
            --counts_.pairsOnTwoLines;
            break;
        case 2:
            ++counts_.pairsOnTwoLines;
            break;
        default:
            break;
    }
}

void TListMarks::Replace(TLineCount first, TLineCount removed, TLineCount added,
                         const TLineSource& list) {
    first = std::min(first, lines_.size());
    removed = std::min(removed, lines_.size() - first);
    for (TLineCount i = first; i < first + removed; ++i) Removed(lines_[i]);
    // An edit within lines keeps the vector's length; only a change of it moves the rest.
    if (added < removed)
        lines_.erase(lines_.begin() + std::ptrdiff_t(first + added),
                     lines_.begin() + std::ptrdiff_t(first + removed));
    else if (added > removed)
        lines_.insert(lines_.begin() + std::ptrdiff_t(first + removed), added - removed, TLine{});
    if (added > removed) pairs_.Reserve(added - removed);
    for (TLineCount i = first; i < first + added; ++i) lines_[i] = Added(list.Line(i));
    // A list emptied or cut down to a small part gives back what its lines took.
    if (lines_.capacity() > 4 * lines_.size() + 1024) lines_.shrink_to_fit();
    pairs_.Shrink();
}

TLineMark TListMarks::Mark(TLineCount line) const {
    TLineMark mark;
    if (line >= lines_.size()) return mark;
    const TLine& l = lines_[line];
    mark.kind = l.kind;
    mark.hidden = l.hidden;
    mark.termNotNumber = l.termNotNumber;
    mark.objectNotNumber = l.objectNotNumber;
    if (l.pair != kNoPair && pairs_.Lines(l.pair) > 1) {
        mark.copies = pairs_.Lines(l.pair);
        const auto same = std::find_if(lines_.begin(), lines_.begin() + std::ptrdiff_t(line),
                                       [&](const TLine& other) { return other.pair == l.pair; });
        if (same != lines_.begin() + std::ptrdiff_t(line))
            mark.sameAs = TLineCount(same - lines_.begin());
    }
    return mark;
}

namespace {

std::u16string KeyNamed(std::u16string_view name, const std::u16string& key) {
    std::u16string text = u"the " + std::u16string(name);
    if (key.empty()) return text + u" (empty)";
    // Spelled out, a hidden character can neither hide in the quote nor turn the tooltip round.
    return text + u" \u201C" + WithHiddenCharactersShown(Shortened(key)) + u"\u201D";
}

std::u16string NotNumberText(const TLineMark& mark, std::u16string_view line) {
    const auto pair = PairFromLine(line);
    if (!pair) return {};
    const std::u16string term = KeyNamed(u"term ID", pair->termKey);
    const std::u16string object = KeyNamed(u"attribute ID", pair->objectKey);
    if (mark.termNotNumber && mark.objectNotNumber)
        return term + u" and " + object +
               u" are not whole numbers: they go to the server as they stand, and a server that "
               u"knows only numbers will refuse them";
    return (mark.termNotNumber ? term : object) +
           u" is not a whole number: it goes to the server as it stands, and a server that knows "
           u"only numbers will refuse it";
}

}  // namespace

std::u16string LineMarkText(const TLineMark& mark, std::u16string_view line) {
    std::u16string text;
    if (mark.hidden) text = HiddenCharactersText(line);
    const auto next = [&text] {
        if (!text.empty()) text += u'\n';
    };
    if (mark.kind == TLineKind::Skipped) {
        next();
        return text + u"skipped: " + std::u16string(kNotAPair);
    }
    if (mark.sameAs) {
        next();
        text += u"the same pair as line " + Number(*mark.sameAs + 1) + u": it is sent " +
                (mark.copies == 2 ? std::u16string(u"twice") : Number(mark.copies) + u" times");
    }
    if (mark.kind == TLineKind::Pair && mark.NotNumber()) {
        next();
        text += NotNumberText(mark, line);
    }
    return text;
}

std::u16string NotShownText(std::size_t characters) {
    return u"\u2026 " + Counted(characters, {u"more character", u"more characters"});
}

std::u16string ListCountText(const TListCounts& counts, TRelateMode mode) {
    const bool relate = mode == TRelateMode::Relate;
    std::u16string text =
        counts.pairs == 0
            ? std::u16string(relate ? u"No pair to relate." : u"No pair to unrelate.")
            : std::u16string(ModeName(mode)) + u' ' + Counted(counts.pairs, kPairs) + u'.';
    std::u16string notes;
    const auto note = [&](std::u16string part) {
        notes += notes.empty() ? u" " : u", ";
        notes += part;
    };
    if (counts.skipped != 0) note(Counted(counts.skipped, kLines) + u" will be skipped");
    if (counts.repeatedPairs != 0)
        note(Number(counts.repeatedPairs) +
             (counts.repeatedPairs == 1 ? u" pair is" : u" pairs are") +
             (counts.repeatedPairs == counts.pairsOnTwoLines ? u" sent twice"
                                                             : u" sent more than once"));
    if (counts.notNumbers != 0)
        note(Number(counts.notNumbers) + (counts.notNumbers == 1
                                              ? u" line has a key that is not a number"
                                              : u" lines have a key that is not a number"));
    if (!notes.empty()) text += notes + u".";
    return text;
}

}  // namespace varnock
