// Names of the APRS symbols: the primary table ('/'), the alternate table
// ('\\') and the alternate symbols drawn with an overlay character (0-9,
// A-Z) as the table byte. Names follow the reference's symbol tables with
// the 1.1 and 1.2 additions; codes the tables leave reserved have none.
#pragma once

#include <QByteArray>
#include <QLatin1StringView>

namespace korvale::aprs {

// The name of a code of the primary or alternate table; empty for a
// reserved code or one outside '!'..'~'.
QLatin1StringView primarySymbolName(char code);
QLatin1StringView alternateSymbolName(char code);

// True for a table byte that overlays an alternate symbol.
bool isOverlay(char table);

// The name for a table byte and code: the primary name for '/', the
// alternate name for '\\' and for an overlay; empty for an unknown table.
QLatin1StringView symbolName(char table, char code);

// What an operator reads: "car", "digipeater (overlay S)", or
// "symbol /\"" for a code without a name. Appends UTF-8.
void appendSymbolText(QByteArray &out, char table, char code);

} // namespace korvale::aprs
