// SPDX-License-Identifier: GPL-3.0-or-later
// "Seitenliste als CSV": one row per page of the export (path, title,
// creation and modification time, text size, number and size of the
// attached files), UTF-8 with a header row, fields quoted as RFC 4180 says
// (a field holding a comma, a quote, CR or LF in quotes, quotes doubled) and
// every record ended by CR LF.
#pragma once

#include "exchange/exchange.h"

#include <string>
#include <string_view>

namespace zt {

// A field as RFC 4180 writes it.
std::string CsvField(std::string_view utf8);

// The list of the pages of an export; times in local time
// ("2024-05-01 13:45:00"), sizes in bytes. False when `progress` stopped it.
bool PageListCsv(CZTDocument& doc, ExportWhat what, const CZTPageNode* page, std::string& out,
                 ExchangeProgress* progress = nullptr);

} // namespace zt
