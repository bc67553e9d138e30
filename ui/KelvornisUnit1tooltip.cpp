// The tooltips of the three lists: a line's record with its attributes by name.

#include "ui/KelvornisUnit1.h"

#include "core/exceptions.h"
#include "step/read/records.h"
#include "step/schema/schemasearch.h"
#include "ui/backgroundwork.h"
#include "ui/messages_de.h"
#include "ui/recordtooltip.h"

QString TForm1::ToolTipOf(TListBox *list, int row)
{
    // Only records already read are known: resting the mouse on a line never starts reading a
    // file of hundreds of megabytes, nor does it while other work runs.
    if (!m_records || m_work->busy() || row < 0)
        return {};
    const std::optional<kelvornis::LineNumber> line
        = list == ListBox1
              ? std::optional<kelvornis::LineNumber>(static_cast<kelvornis::LineNumber>(row))
              : list->Items.targetLine(row);
    if (!line)
        return {};
    const auto record = kelvornis::recordOnLine(*m_records, *line);
    if (!record)
        return {};
    if (!m_schema && !m_schemaProblem) {
        try {
            m_schema = std::make_shared<const kelvornis::step::schema::FoundSchema>(
                kelvornis::step::schema::findSchema(m_records->header().schemas, {}));
        } catch (const ::kelvornis::Exception &e) {
            m_schemaProblem = ::kelvornis::germanMessageOf(e);
        }
    }
    const std::string text = kelvornis::recordToolTip(
        *m_records, *record, m_schema ? m_schema->schema : nullptr, m_schemaProblem.value_or(""));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
