// The Russian/English dictionary of the windows' texts and the translation of a window.
// Every window is built with its Russian texts; the other language comes from here.
#pragma once

#include "i18n/Lang.h"

#include <QString>
#include <functional>
#include <span>

class QObject;
class QWidget;

// A row of the dictionary: a window's text in Russian and its English counterpart.
using TDictRow = TBiText;

// The rows in order. The first kCoreDictRows are the program's own windows; the rest
// belong to the windows added around them (preview, report header, file dialogs).
std::span<const TDictRow> Dictionary();
constexpr int kCoreDictRows = 62;

// The code of a language for TranslateText: "RU" or "EN".
QString LangTarget(TLang lang);

// Told each text the dictionary does not hold; the caller decides who hears of it.
using TMissingText = std::function<void(const QString& text)>;

// Result := the counterpart of Text in Target ("RU", or "EN" for any other code); Text
// itself when there is none. A caption with an access key is looked up without it and
// gets the key of the other language (MnemonicRows()). An empty Text is left alone; a text that is
// not in the dictionary goes to `missing`. True when Result was found or Text was empty.
bool TranslateText(const QString& Text, const QString& Target, QString& Result,
                   const TMissingText& missing = {});

// The captions that carry an access key ("&Файл" / "&File"), in both languages. Without
// their '&' the rows are rows of the dictionary.
std::span<const TDictRow> MnemonicRows();
// `text` without its access-key marker ("&&" stays one ampersand).
QString StripMnemonic(const QString& text);
// A plain caption of either language with its access key from MnemonicRows(); the text
// itself when it has a key already or there is none for it.
QString WithMnemonic(const QString& text);
// Puts the access keys of MnemonicRows() on the captions of a window built in Russian:
// actions, menus, buttons, group boxes and labels that have a buddy.
void PlaceMnemonics(QWidget* window);

// Translates a window in place: its title and tool tip, the application's display name,
// then every object inside it in creation order. Other windows inside it (dialogs that
// translate themselves) are left to their own ApplyLanguage. Texts not in the dictionary
// are left as they are and go to `missing`.
void TranslateForm(QWidget* Form, const QString& Target, const TMissingText& missing);

// Marks an object whose texts are made at run time (file names, the version line, page
// counts): TranslateForm leaves its texts alone and its owner sets them again.
void MarkComposed(QObject* object);

// Qt's own texts (standard buttons, file, print and message dialogs) in `lang`: Qt's
// Russian translation installed for Russian, removed for English. False when the
// translation file is not there; Qt then keeps its English texts.
bool LoadQtTranslation(TLang lang);
