#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>

// The town table and the chain of loading blocks that fills it and the suburb list at start-up.

namespace platform {
class SortedList;
}

// One row of the town data: the postcode and its town text, the locality's name, a comma, a
// no-break space and the region label ("Darwin,\u00A0NT").
struct TownRow
{
    int Postcode;
    const char *Text;
};

inline constexpr int TownTableSize = 10000;

// The town text of the last row loaded for each postcode; empty where a postcode has no row.
extern std::array<QString, TownTableSize> TownByPostcode;

// The items of the main window's suburb list: one per row loaded, its item data the postcode.
platform::SortedList &TownListItems();

// Loads rows by the per-row steps: the text goes into TownByPostcode at its postcode, then into
// the suburb list as a new item whose item data is the postcode.
void LoadTownRows(const TownRow *rows, std::size_t count);

// The texts of a block of rows as the program's strings hold them (UTF-16), one after another,
// with where each row's text ends.
template <std::size_t Chars, std::size_t Rows>
struct TownTexts
{
    std::array<char16_t, Chars> chars{};
    std::array<std::size_t, Rows> ends{};
};

// The length of the UTF-8 character that begins at text[i], in bytes. A text that is not
// UTF-8 stops the build.
consteval std::size_t Utf8Length(const char *text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0)
        throw "a town text that is not UTF-8";
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            throw "a town text that is not UTF-8";
    return length;
}

// The UTF-16 units of a row's UTF-8 text: one for each character below U+10000, two above.
consteval std::size_t Utf16Units(const char *text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; text[i] != '\0';) {
        const std::size_t length = Utf8Length(text, i);
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

template <std::size_t N>
consteval std::size_t Utf16Units(const TownRow (&rows)[N])
{
    std::size_t units = 0;
    for (const TownRow &row : rows)
        units += Utf16Units(row.Text);
    return units;
}

// A block's texts turned from UTF-8 into UTF-16 as the program is built.
template <std::size_t Chars, std::size_t N>
consteval TownTexts<Chars, N> ToTownTexts(const TownRow (&rows)[N])
{
    TownTexts<Chars, N> texts;
    std::size_t at = 0;
    for (std::size_t r = 0; r < N; ++r) {
        const char *text = rows[r].Text;
        for (std::size_t i = 0; text[i] != '\0';) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = Utf8Length(text, i);
            char32_t code = length == 1   ? lead
                            : length == 2 ? lead & 0x1F
                            : length == 3 ? lead & 0x0F
                                          : lead & 0x07;
            for (std::size_t k = 1; k < length; ++k)
                code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            if (code >= 0x10000) {
                texts.chars[at++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                texts.chars[at++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                texts.chars[at++] = static_cast<char16_t>(code);
            }
            i += length;
        }
        texts.ends[r] = at;
    }
    return texts;
}

// Loads rows as LoadTownRows(rows, count) does, from texts already in UTF-16: each string holds
// its text where the block keeps it, so that the start neither turns the texts into UTF-16 nor
// allocates a string for each.
void LoadTownRows(const TownRow *rows, std::size_t count, const char16_t *chars, const std::size_t *ends);

// Loads a block of the chain, its texts turned into UTF-16 once, as the program is built.
template <const auto &Rows>
void LoadTownRows()
{
    static constexpr auto Texts = ToTownTexts<Utf16Units(Rows)>(Rows);
    LoadTownRows(Rows, std::size(Rows), Texts.chars.data(), Texts.ends.data());
}

// When set, told of the rows of every block as the block loads them, so that a test can see
// the blocks one by one.
extern std::function<void(const TownRow *rows, std::size_t count)> TownRowsObserver;

// Empties the town table and the suburb list, as they are before the chain first runs.
void ClearTowns();

// The loading chain: 170 blocks in ascending postcode order, each loading its rows and then
// calling the next; LoadTowns001 runs the whole chain and LoadTowns170 ends it.
// clang-format off
void LoadTowns001(); void LoadTowns002(); void LoadTowns003(); void LoadTowns004();
void LoadTowns005(); void LoadTowns006(); void LoadTowns007(); void LoadTowns008();
void LoadTowns009(); void LoadTowns010(); void LoadTowns011(); void LoadTowns012();
void LoadTowns013(); void LoadTowns014(); void LoadTowns015(); void LoadTowns016();
void LoadTowns017(); void LoadTowns018(); void LoadTowns019(); void LoadTowns020();
void LoadTowns021(); void LoadTowns022(); void LoadTowns023(); void LoadTowns024();
void LoadTowns025(); void LoadTowns026(); void LoadTowns027(); void LoadTowns028();
void LoadTowns029(); void LoadTowns030(); void LoadTowns031(); void LoadTowns032();
void LoadTowns033(); void LoadTowns034(); void LoadTowns035(); void LoadTowns036();
void LoadTowns037(); void LoadTowns038(); void LoadTowns039(); void LoadTowns040();
void LoadTowns041(); void LoadTowns042(); void LoadTowns043(); void LoadTowns044();
void LoadTowns045(); void LoadTowns046(); void LoadTowns047(); void LoadTowns048();
void LoadTowns049(); void LoadTowns050(); void LoadTowns051(); void LoadTowns052();
void LoadTowns053(); void LoadTowns054(); void LoadTowns055(); void LoadTowns056();
void LoadTowns057(); void LoadTowns058(); void LoadTowns059(); void LoadTowns060();
void LoadTowns061(); void LoadTowns062(); void LoadTowns063(); void LoadTowns064();
void LoadTowns065(); void LoadTowns066(); void LoadTowns067(); void LoadTowns068();
void LoadTowns069(); void LoadTowns070(); void LoadTowns071(); void LoadTowns072();
void LoadTowns073(); void LoadTowns074(); void LoadTowns075(); void LoadTowns076();
void LoadTowns077(); void LoadTowns078(); void LoadTowns079(); void LoadTowns080();
void LoadTowns081(); void LoadTowns082(); void LoadTowns083(); void LoadTowns084();
void LoadTowns085(); void LoadTowns086(); void LoadTowns087(); void LoadTowns088();
void LoadTowns089(); void LoadTowns090(); void LoadTowns091(); void LoadTowns092();
void LoadTowns093(); void LoadTowns094(); void LoadTowns095(); void LoadTowns096();
void LoadTowns097(); void LoadTowns098(); void LoadTowns099(); void LoadTowns100();
void LoadTowns101(); void LoadTowns102(); void LoadTowns103(); void LoadTowns104();
void LoadTowns105(); void LoadTowns106(); void LoadTowns107(); void LoadTowns108();
void LoadTowns109(); void LoadTowns110(); void LoadTowns111(); void LoadTowns112();
void LoadTowns113(); void LoadTowns114(); void LoadTowns115(); void LoadTowns116();
void LoadTowns117(); void LoadTowns118(); void LoadTowns119(); void LoadTowns120();
void LoadTowns121(); void LoadTowns122(); void LoadTowns123(); void LoadTowns124();
void LoadTowns125(); void LoadTowns126(); void LoadTowns127(); void LoadTowns128();
void LoadTowns129(); void LoadTowns130(); void LoadTowns131(); void LoadTowns132();
void LoadTowns133(); void LoadTowns134(); void LoadTowns135(); void LoadTowns136();
void LoadTowns137(); void LoadTowns138(); void LoadTowns139(); void LoadTowns140();
void LoadTowns141(); void LoadTowns142(); void LoadTowns143(); void LoadTowns144();
void LoadTowns145(); void LoadTowns146(); void LoadTowns147(); void LoadTowns148();
void LoadTowns149(); void LoadTowns150(); void LoadTowns151(); void LoadTowns152();
void LoadTowns153(); void LoadTowns154(); void LoadTowns155(); void LoadTowns156();
void LoadTowns157(); void LoadTowns158(); void LoadTowns159(); void LoadTowns160();
void LoadTowns161(); void LoadTowns162(); void LoadTowns163(); void LoadTowns164();
void LoadTowns165(); void LoadTowns166(); void LoadTowns167(); void LoadTowns168();
void LoadTowns169(); void LoadTowns170();
// clang-format on
