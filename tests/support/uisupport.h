#pragma once

// What the test programs with a window share on top of support.h: the lines a list box shows,
// and support.h's file helpers for the QString paths that Qt hands out.

#include "support.h"
#include "ui/widgets/listbox.h"

#include <QString>

#include <string>
#include <vector>

namespace kelvornis::test {

// Every line of a list box's Items, top to bottom.
inline std::vector<std::string> linesOf(const TListBox *listBox)
{
    return linesOf(listBox->Items);
}

// readFile and writeFile for a path as Qt gives it (UTF-8 on disk).
inline std::string readFile(const QString &path)
{
    return readFile(path.toStdString());
}
inline void writeFile(const QString &path, const std::string &bytes)
{
    writeFile(path.toStdString(), bytes);
}

} // namespace kelvornis::test
