// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/forms/formstyle.h"

namespace zt::forms {

// Builds the style from the node's kind and the keyword flags that ReadTree stored in the node.
// Each kind looks up only its own keywords, so a keyword set on the wrong kind of form is ignored.
// Any field a kind does not set keeps its default from the header.
CZTControlStyle StyleOf(const CZTFormNode& n) {
    CZTControlStyle s;
    s.kind = n.kind;
    switch (n.kind) {
    case CZTFormKind::Text:
        // "right" is checked before "center", so a text with both is right-aligned, and a text
        // with neither is left-aligned.
        s.align = n.Has("right") ? CZTAlign::Right : n.Has("center") ? CZTAlign::Center : CZTAlign::Left;
        s.vcenter = n.Has("vcenter");
        s.wordWrap = !n.Has("leftnowordwrap");
        s.mnemonic = n.Has("prefix");
        break;
    case CZTFormKind::Picture:
        // Pictures read no keywords and are always centred both ways.
        s.align = CZTAlign::Center;
        s.vcenter = true;
        break;
    case CZTFormKind::Edit:
        s.tabStop = true;
        s.multiline = n.Has("multiline");
        s.wantReturn = n.Has("wantreturn");
        s.password = n.Has("password");
        s.readOnly = n.Has("readonly");
        s.vscroll = n.Has("vscroll");
        s.hscroll = n.Has("hscroll");
        // For edits, automatic horizontal scrolling is on unless "noautohscroll" is set. Combos
        // use the opposite rule below: it is off unless "autohscroll" is set.
        s.autoHScroll = !n.Has("noautohscroll");
        s.autoVScroll = n.Has("autovscroll");
        s.align = n.Has("right") ? CZTAlign::Right : n.Has("center") ? CZTAlign::Center : CZTAlign::Left;
        // "uppercase" is checked first, so it wins when both case keywords are set.
        s.letterCase = n.Has("uppercase") ? CZTLetterCase::Upper
                       : n.Has("lowercase") ? CZTLetterCase::Lower : CZTLetterCase::AsTyped;
        s.oemConvert = n.Has("oemconvert");
        s.noHideSel = n.Has("nohidesel");
        break;
    case CZTFormKind::Button:
        // Buttons are tab stops unless "notabstop" is set. Edits, combos and list boxes are always
        // tab stops, and texts and pictures never are.
        s.tabStop = !n.Has("notabstop");
        s.group = n.Has("group");
        s.leftText = n.Has("lefttext");
        // One kind per button; the three-state button wins over the radio
        // button, which wins over the check box.
        s.button = n.Has("auto3state")     ? CZTButtonKind::ThreeState
                   : n.Has("autoradio")    ? CZTButtonKind::AutoRadio
                   : n.Has("autocheckbox") ? CZTButtonKind::CheckBox : CZTButtonKind::Push;
        break;
    case CZTFormKind::Combo:
        s.tabStop = true;
        // "dropdownlist" is checked before "dropdown", so it wins when both are set. With neither
        // keyword the combo is Simple.
        s.combo = n.Has("dropdownlist") ? CZTComboKind::DropDownList
                  : n.Has("dropdown")   ? CZTComboKind::DropDown : CZTComboKind::Simple;
        s.sort = n.Has("sort");
        s.vscroll = n.Has("vscroll");
        s.autoHScroll = n.Has("autohscroll");
        s.oemConvert = n.Has("oemconvert");
        break;
    case CZTFormKind::Listbox:
        s.tabStop = true;
        s.sort = n.Has("sort");
        s.vscroll = n.Has("vscroll");
        break;
    // An unknown node keeps every default; only its kind is copied.
    case CZTFormKind::Unknown:
        break;
    }
    return s;
}

// Makes one pass, so a CR LF pair yields a single break. For example, "a\rb\nc\r\nd\be" becomes
// "a\r\nb\r\nc\r\nd\r\ne".
QString EditFieldText(const QString& value) {
    QString out;
    // Each lone CR, LF or backspace adds one character to the output. The 8 spare characters cover
    // a few of these before the string has to grow.
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\r')) {
            // Skipping the LF that follows a CR keeps a CR LF pair from turning into two breaks.
            if (i + 1 < value.size() && value[i + 1] == QLatin1Char('\n')) ++i;
            out += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\b')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zt::forms
