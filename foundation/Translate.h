#pragma once
// User-interface texts by id from the built-in language texts: the component
// list ("COMPId.LANG": "<FormClass>.<Component>.Txt|Hint=<text id>") and the
// language file of the current language ("<text id>=<text>"). Both are
// name=value lists, looked up linearly with ASCII case folding; a vertical bar
// in a text is a line break.
//
// Thread safety: the language is chosen on the user-interface thread; any
// thread may call GetTranslateString and the look-ups, which take a shared
// lock against a language change.

#include <cstdint>
#include <initializer_list>
#include <string>

#include <QString>
#include <QStringList>

extern char szLangPrefix[8];           // current language code; starts as "EN"
extern bool fDisableTranslateControls; // translation off until the program ends
extern bool XP_JP_Enabled;             // settings key "XP_JP"

// Loads the component list and the language file that szLangPrefix selects
// ("EN", "JP", "BG"; any other code becomes "EN"). When either fails to load
// both lists are dropped. False only while translation is off.
bool InstallTntFormList();
bool UnInstallTntFormList();
// Replaces list's lines with the built-in file of that name (resource named by
// the file name without folder and extension, in upper case, type
// "BIN_DATA"; UTF-16LE, CR LF). Leading byte-order marks of the first line are
// dropped. True when the list then has at least one line.
bool LoadFileTntWideList(QStringList* list, const char* fileName);
// Writes list beside the program under the file name's last part, in the
// built-in lists' own form (UTF-16LE with a byte-order mark, every line ended
// by CR LF), replacing the file whole. True when the list has lines and the
// file was written; a name that is no file name ("", ".", "..") writes nothing.
bool SaveFileTntWideList(const QStringList* list, const char* fileName);

// "EN": szLangPrefix becomes ""; "": szLangPrefix becomes "" and code "EN";
// others: nothing. code holds at least 8 bytes. True.
bool InitializeLanguage(char* code);
bool IsSupporttedLanguage(const char* code); // "EN" and "JP"
bool IsLanguage(const char* code);           // code is the current language
// False when code is already current; else takes it (at most 7 characters),
// reloads both lists and returns true.
bool SetLanguage(const char* code);
// The language file's name for szLangPrefix (which may be reset to "EN").
const char* get_lang_txt();
// Reads "XP_JP"; never disables translation on this system. False.
bool CheckLanguageDisabled();

// The text for id in the current language, or english (UTF-8) when
// translation is off, the language is English and english is given, the id is
// missing, or the translation's printf specifiers differ from english's.
// Vertical bars of a translation become line feeds. The result is the
// caller's own copy; a null english gives an empty text when nothing matches.
QString GetTranslateString(const char* id, const char* english);
// GetTranslateString as UTF-8, for texts that go on as bytes.
std::string GetTranslateText(const char* id, const char* english);
// GetTranslateText with its "%s" placeholders replaced by args in order, as
// plain text: a name that holds '%' stays as it is.
std::string GetTranslateText(const char* id, const char* english,
                             std::initializer_list<std::string> args);

// The printf specifiers of text in order ("%i of %.3f, 5%%" gives "%i%.3f"):
// at most limit characters into out (limit + 1 bytes), NUL-terminated. True
// when any specifier was found.
bool GetFormatString(const char* text, char* out, int limit);
bool GetFormatString(const QString& text, QString* out, int limit);
// Vertical bars to line feeds in place; returns text.
QString& PreprocessTranslateString(QString& text);

namespace meridal {
// The text of key ("TFormAbout.FormAbout.Txt") through both lists; false when
// a list is missing or either look-up fails.
bool LookUpComponentText(const QString& key, QString* text);
// Number of lines of the component list / the language file; -1 when not loaded.
int TntListLines(bool componentList);
} // namespace meridal
