#pragma once

#include <QString>

// The tool's own words in English and in Russian, looked up by key. A key that is not in the
// table yields the text of "firm_failed", so a misspelt key still shows a failure, never nothing.
QString englishText(const QString &key);
QString russianText(const QString &key);
