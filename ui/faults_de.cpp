// The record reader's faults in German, for the window: one text for each fault of
// step/faults.h, keyed by the fault, with a {} for each argument the English message has, in the
// same order. The arguments are numbers, bytes and names from the file; those the reader words
// in English are worded again in kGermanPhrases. A fault added to step/faults.h without a text
// here fails the test tests/findings (and is shown in English until then).

#include "ui/recordfindings.h"

#include <algorithm>
#include <iterator>

namespace kelvornis {

namespace {

using F = step::Fault;

struct GermanText
{
    F fault;
    std::string_view text;
};

constexpr GermanText kGermanFaults[] = {
    // sections
    {F::EmptyFile, "die Datei ist leer: kein 'ISO-10303-21;'"},
    {F::NotIsoStart, "die Datei beginnt nicht mit 'ISO-10303-21;'"},
    {F::IsoAgain, "'ISO-10303-21;' ein zweites Mal"},
    {F::SecondHeader, "ein zweiter Abschnitt 'HEADER;'"},
    {F::HeaderAfterData, "'HEADER;' nach den Daten"},
    {F::EndsecMissingBefore, "'ENDSEC;' fehlt vor {}"},
    {F::HeaderMissingBeforeData, "Abschnitt 'HEADER;' fehlt vor 'DATA;'"},
    {F::HeaderMissing, "Abschnitt 'HEADER;' fehlt"},
    {F::SignatureBeforeEnd, "'SIGNATURE' vor 'END-ISO-10303-21;'"},
    {F::EndsecWithoutSection, "'ENDSEC;' ohne einen Abschnitt, den es beendet"},
    {F::EndsecMissingAtEnd, "'ENDSEC;' fehlt am Ende der Datei"},
    {F::EndMissingAtEnd, "'END-ISO-10303-21;' fehlt am Ende der Datei"},
    {F::SemicolonMissingAfter, "';' erwartet nach {}"},
    {F::UnexpectedInData, "unerwartet: {}, wo ein Datensatz oder 'ENDSEC;' beginnen sollte"},
    {F::UnexpectedAtTop, "unerwartet: {}, wo ein Abschnittsschlüsselwort beginnen sollte"},
    {F::UnexpectedByte, "unerwartet: {}"},
    {F::UnexpectedStart,
     "unerwartet: {}, wo ein Datensatz oder ein Abschnittsschlüsselwort beginnen sollte"},
    {F::RecordInHeader, "Datensatz im Kopf: 'ENDSEC;' und 'DATA;' fehlen davor"},
    {F::RecordOutsideData, "Datensatz außerhalb eines Abschnitts DATA: 'DATA;' fehlt davor"},
    {F::AfterEnd, "Bytes nach 'END-ISO-10303-21;' (gelesen, aber kein Teil der Austauschdatei)"},
    {F::NoDataSection, "die Datei hat keinen Abschnitt DATA"},
    {F::Edition3Section,
     "Abschnitt {} in einer Datei der Implementierungsstufe {}: nur Ausgabe 3 von ISO 10303-21 "
     "kennt ihn"},
    {F::Utf16, "UTF-16-Text (er beginnt mit einer Bytereihenfolge-Marke): ISO-10303-21-Dateien "
              "sind 8-Bit-Text; nichts wird gelesen"},
    {F::ByteOrderMark, "UTF-8-Bytereihenfolge-Marke vor 'ISO-10303-21;'"},
    {F::NulByte, "NUL-Byte: hier endet der Text, {} ab hier {} nicht gelesen"},
    {F::NulAfterEnd,
     "NUL-Byte nach 'END-ISO-10303-21;': hier endet der Text, {} ab hier {} nicht gelesen"},
    // header
    {F::HeaderEntityMissing, "{} fehlt im Kopf"},
    {F::HeaderEntityTwice, "{} steht zweimal im Kopf"},
    {F::HeaderEntityOrder, "{} steht im Kopf vor {}"},
    {F::UnknownHeaderEntity, "{} ist keine Kopf-Entität von ISO 10303-21"},
    {F::HeaderParameterCount, "{} hat {}, nicht {}"},
    {F::HeaderParameterKind, "Parameter {} von {} ist {}, nicht {}"},
    {F::Edition3ParameterCount, "{} hat {}, nicht {}"},
    {F::Edition3ParameterKind, "Parameter {} von {} ist {}, nicht {}"},
    {F::HeaderParameterOmitted, "Parameter {} von {} ist ausgelassen ('$')"},
    {F::HeaderListEmpty,
     "Parameter {} von {} ist eine leere Liste: sie enthält eine Zeichenkette oder mehr"},
    {F::HeaderStringTooLong,
     "Parameter {} von {} hat eine Zeichenkette von {} Zeichen: höchstens {}"},
    {F::ParenMissingAfterHeaderEntity, "'(' erwartet nach {}"},
    // characters
    {F::ControlOutsideString, "Steuerzeichen {} außerhalb einer Zeichenkette"},
    {F::ByteOutsideString, "Byte {} außerhalb einer Zeichenkette"},
    {F::CharacterNotAllowed, "Zeichen {} ist hier nicht erlaubt"},
    {F::ControlInString, "Steuerzeichen {} in einer Zeichenkette"},
    {F::Tab, "Tabulator ({} in der Datei): ISO 10303-21 trennt Symbole durch Leerzeichen"},
    {F::HighBytesInString,
     "Zeichenkette mit Bytes ab 0x80 ({} in der Datei): ISO 10303-21 schreibt solche Zeichen "
     "als \\X\\-, \\X2\\- oder \\X4\\-Anweisung"},
    {F::NotUtf8InString, "Zeichenkette mit Bytes, die kein UTF-8 sind ({} in der Datei): eine Datei "
                        "der Ausgabe 3 schreibt solche Zeichen in UTF-8"},
    {F::CommentNotClosed, "Kommentar wird nie geschlossen"},
    {F::ControlInComment, "Steuerzeichen {} in einem Kommentar"},
    // tokens
    {F::KeywordNotUpperCase, "{} ist nicht in Großbuchstaben: Schlüsselwörter bestehen aus "
                            "Großbuchstaben, Ziffern und '_'"},
    {F::HashWithoutNumber, "auf '#' folgt keine Instanznummer"},
    {F::InstanceNumberTooBig, "Instanznummer {} ist größer als 64 Bit"},
    {F::InstanceNumberZero, "Instanzname {} ist keine positive Zahl"},
    {F::ReferenceTooBig, "Verweis {} ist größer als 64 Bit"},
    {F::MalformedNumber, "fehlerhafte Zahl {}"},
    {F::MalformedEnumeration, "fehlerhafter Aufzählungswert {}"},
    {F::MalformedBinary, "fehlerhafter Binärwert {}"},
    {F::StringNotClosed, "Zeichenkette wird nie geschlossen"},
    {F::StringCut, "Zeichenkette wird nicht vor dem Datensatz in Zeile {} geschlossen"},
    {F::PageCharacter, "auf \\S\\ folgt kein Zeichen von ISO 8859-{}"},
    {F::HexCharacter, "auf \\X\\ folgen nicht zwei Hexadezimalziffern"},
    {F::HexRunLength, "\\X{}\\ mit {} Hexadezimalziffern, kein Vielfaches von {}"},
    {F::HexRunCharacter, "{}"},
    {F::HexRunNotEnded, "\\X{}\\ wird nicht durch \\X0\\ beendet"},
    {F::HexRunEmpty, "\\X{}\\ ohne eine Gruppe von Hexadezimalziffern vor \\X0\\"},
    {F::HexLowerCase,
     "\\X{}\\ mit Hexadezimalziffern in Kleinbuchstaben: sie werden 0-9 und A-F geschrieben"},
    {F::HexEndAlone, "\\X0\\ ohne \\X2\\ oder \\X4\\ davor"},
    {F::UnknownDirective,
     "unbekannte Zeichenkettenanweisung {} (ein Backslash wird \\\\ geschrieben)"},
    // records and parameter lists
    {F::EqualsMissing, "'=' erwartet nach #{}"},
    {F::TypeMissing, "Entitätstyp oder '(' erwartet nach '='"},
    {F::ParenMissingAfterType, "'(' erwartet nach dem Entitätstyp"},
    {F::TypeMissingInComplex, "Entitätstyp erwartet in der komplexen Instanz"},
    {F::ComplexWithoutType, "komplexe Instanz ohne Entitätstyp"},
    {F::RecordNotEnded, "Datensatz #{} wird nicht durch ';' beendet"},
    {F::CloseWithoutOpen, "')' ohne passende '('"},
    {F::ParenNotClosed, "'(' wird nicht geschlossen, bevor {} folgt{}"},
    {F::MissingParameter, "Parameter fehlt vor {}"},
    {F::MissingComma, "',' oder ')' erwartet, es folgt {}"},
    {F::UnexpectedInList, "unerwartet in einer Parameterliste: {}"},
    {F::TypedParameterCount, "typisierter Parameter {} enthält {}, nicht einen"},
    {F::ParenMissingAfterTyped, "'(' erwartet nach {}"},
    // references
    {F::DefinedAgain, "#{} wird noch einmal definiert (zuerst in Zeile {})"},
    {F::NotDefined, "#{} ist nicht definiert"},
    {F::ValueNotDefined, "@{} ist nicht definiert: kein Abschnitt REFERENCE definiert es"},
    {F::ReferenceCycle, "Verweiszyklus: {}"},
    // schema
    {F::SchemaEntityUnknown, "#{} ist {}, das Schema {} deklariert es nicht{}"},
    {F::SchemaEntityOfNewerEdition,
     "#{} ist {}, das Schema {} deklariert es nicht: die Datei nennt Ausgabe {}, neuer als die "
     "der Schemadatei ({})"},
    {F::SchemaAbstractEntity, "#{} ist {}, das ABSTRACT ist: nur seine Untertypen sind Datensätze"},
    {F::SchemaComplexOrder, "komplexe Instanz #{} schreibt {} vor {}: ihre Teile stehen in "
                            "alphabetischer Reihenfolge"},
    {F::SchemaComplexPartTwice, "komplexe Instanz #{} hat den Teil {} zweimal"},
    {F::SchemaComplexSupertypeMissing,
     "komplexe Instanz #{} hat den Teil {}, aber nicht seinen Obertyp {}"},
    {F::SchemaTooManyValues, "#{} {} hat {} Werte, aber {} Attribute: ab Wert {} sind es zu viele"},
    {F::SchemaTooFewValues,
     "#{} {} hat {} Werte, aber {} Attribute: {} (Attribut {}) und die folgenden fehlen"},
    {F::SchemaOmittedNotOptional, "#{} {}{} (Attribut {} von {}) ist '$', aber nicht OPTIONAL"},
    {F::SchemaDerivedNotDerived, "#{} {}{} (Attribut {} von {}) ist '*', aber nicht abgeleitet"},
    {F::SchemaValueWhereDerived,
     "#{} {}{} (Attribut {} von {}) ist abgeleitet (von {}): es wird '*' geschrieben, nicht {}"},
    {F::SchemaWrongValue, "#{} {}{} (Attribut {} von {}) ist {}, nicht {}"},
    {F::SchemaIntegerForReal,
     "#{} {}{} (Attribut {} von {}) ist die ganze Zahl {}, wo {} deklariert ist: eine reelle "
     "Zahl wird mit Dezimalpunkt geschrieben"},
    {F::SchemaNotEnumerationItem, "#{} {}{} (Attribut {} von {}) ist {}, kein Wert von {}"},
    {F::SchemaWrongEntity, "#{} {}{} (Attribut {} von {}) verweist auf #{}, das {} ist, nicht {}"},
    {F::SchemaAggregateSize,
     "#{} {}{} (Attribut {} von {}) hat {} Elemente, außerhalb der Grenzen von {}"},
    {F::SchemaStringWidth,
     "#{} {}{} (Attribut {} von {}) ist eine Zeichenkette aus {} Zeichen, die {} nicht fasst"},
    {F::SchemaBinaryWidth,
     "#{} {}{} (Attribut {} von {}) ist ein Binärwert aus {} Bits, den {} nicht fasst"},
    {F::SchemaTypedNotSelect,
     "#{} {}{} (Attribut {} von {}) ist als {}(...) geschrieben, aber {} ist kein SELECT: nur "
     "Werte eines SELECT werden typisiert geschrieben"},
    {F::SchemaNotSelectType,
     "#{} {}{} (Attribut {} von {}) ist als {}(...) geschrieben, aber {} ist kein Typ des "
     "SELECT {}"},
    {F::SchemaUntypedSelect,
     "#{} {}{} (Attribut {} von {}) ist {} ohne seinen Typ: ein Wert des SELECT {}, der kein "
     "Verweis ist, wird als typisierter Parameter geschrieben, etwa {}(...)"},
    // topology
    {F::WrongType, "#{} ist {}, aber {} #{} muss {} sein"},
    {F::AttributeCount, "{} #{} hat {}, nicht {} ({})"},
    {F::AttributeMissing, "#{} hat kein {}: seiner komplexen Instanz fehlt der Teil {}"},
    {F::WrongValue, "{} #{} ist {}, muss aber {} sein"},
    {F::ShellNotJudged, "Hülle #{} wird nicht auf ihre Kanten geprüft: so viele Hüllen teilen "
                       "ihre Flächen, dass die Arbeitsgrenze der Prüfung erreicht ist"},
    {F::ShellEdgesNotJudged, "Hülle #{} wird für {} nicht geprüft: ihre Fläche #{} hat als "
                            "Berandung {} #{}, die keine Kanten auflistet, die sie benutzen "
                            "könnten"},
    {F::OuterBoundTwice,
     "Fläche #{} hat {} äußere Berandungen (#{} und #{}): eine Fläche hat höchstens eine"},
    {F::OpenEdgeLoop, "Kantenschleife #{} ist offen: die orientierte Kante #{} beginnt bei #{}, "
                     "aber #{} davor endet bei #{} (open_edge_loop)"},
    {F::OpenClosedShell, "Kante #{} wird nur von einer Fläche, #{}, der geschlossenen Hülle #{} "
                        "benutzt (open_closed_shell)"},
    {F::InconsistentFaceNormals, "Kante #{} wird in Hülle #{} zweimal in derselben Richtung "
                                "benutzt, von den Flächen #{} und #{} "
                                "(inconsistent_adjacent_face_normals)"},
    {F::NonManifoldEdge,
     "Kante #{} wird {}-mal von den Flächen der Hülle #{} benutzt (non_manifold_at_edge)"},
    {F::FreeEdge,
     "Kante #{} wird nur von einer Fläche, #{}, der offenen Hülle #{} benutzt (free_edge)"},
    {F::WronglyOrientedVoid, "Hohlraum #{} des Festkörpers #{} ist nicht umgekehrt: seine "
                            "Orientierung ist .T., nicht .F. (wrongly_oriented_void)"},
};

// The arguments the reader words in English, as format pairs: an argument that matches the
// English one is given in the German one, with the same {} carried over; the first pair that
// matches counts. Others (numbers, bytes and names of the file) stay as they are.
struct Phrase
{
    std::string_view english;
    std::string_view german;
};

constexpr Phrase kGermanPhrases[] = {
    // what a list or string runs into
    {"the end of the file", "das Dateiende"},
    {"the next record", "der nächste Datensatz"},
    {" ({} more '(' before it neither)", " (und {} weitere '(' davor auch nicht)"},
    // kinds of header parameters
    {"an integer", "eine ganze Zahl"},
    {"a real", "eine Gleitkommazahl"},
    {"a string", "eine Zeichenkette"},
    {"an enumeration", "ein Aufzählungswert"},
    {"a binary", "ein Binärwert"},
    {"a reference", "ein Verweis"},
    {"omitted", "ausgelassen"},
    {"derived ('*')", "abgeleitet ('*')"},
    {"a list", "eine Liste"},
    {"a typed parameter", "ein typisierter Parameter"},
    {"no parameter", "kein Parameter"},
    {"a list holding other values", "eine Liste mit anderen Werten"},
    {"a list of strings", "eine Liste von Zeichenketten"},
    {"a list of lists of strings", "eine Liste von Listen von Zeichenketten"},
    // counts (after the wordings above, which end in plurals too)
    {"the 1 byte", "das eine Byte"},
    {"the {} bytes", "die {} Bytes"},
    {"is", "wird"},
    {"are", "werden"},
    {"1 tab", "1 Tabulator"},
    {"{} tabs", "{} Tabulatoren"},
    {"1 string", "1 Zeichenkette"},
    {"{} strings", "{} Zeichenketten"},
    {"1 value", "1 Wert"},
    {"{} values", "{} Werte"},
    {"1 parameter", "1 Parameter"},
    {"{} parameters", "{} Parameter"},
    // \X2\ and \X4\ runs
    {"\\X4\\ code point {} is beyond U+10FFFF", "\\X4\\-Codepunkt {} liegt über U+10FFFF"},
    {"\\X4\\ code point {} is a UTF-16 surrogate", "\\X4\\-Codepunkt {} ist ein UTF-16-Surrogat"},
    {"\\X2\\ low surrogate {} without a high one before it",
     "\\X2\\-Low-Surrogat {} ohne High-Surrogat davor"},
    {"\\X2\\ high surrogate {} without a low one after it",
     "\\X2\\-High-Surrogat {} ohne Low-Surrogat danach"},
    // reference cycles: the records of the cycle, then how many
    {"{} ({} records); {} records reach each other",
     "{} ({} Datensätze); {} Datensätze erreichen einander"},
    {"{} ({} records)", "{} ({} Datensätze)"},
    {"{}; {} records reach each other", "{}; {} Datensätze erreichen einander"},
    // topology: what a record is, where a reference stands and what must stand there
    {"a record whose type cannot be read", "ein Datensatz, dessen Typ nicht lesbar ist"},
    {"a vertex (VERTEX_POINT)", "ein Knoten (VERTEX_POINT)"},
    {"an edge that is no ORIENTED_EDGE (EDGE_CURVE, EDGE or SUBEDGE)",
     "eine Kante, die keine ORIENTED_EDGE ist (EDGE_CURVE, EDGE oder SUBEDGE)"},
    {"a loop (EDGE_LOOP, VERTEX_LOOP or POLY_LOOP)",
     "eine Schleife (EDGE_LOOP, VERTEX_LOOP oder POLY_LOOP)"},
    {"a FACE_BOUND or FACE_OUTER_BOUND", "eine FACE_BOUND oder FACE_OUTER_BOUND"},
    {"a face that is no ORIENTED_FACE", "eine Fläche, die keine ORIENTED_FACE ist"},
    {"a face (ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE or FACE)",
     "eine Fläche (ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE oder FACE)"},
    {"a closed shell (CLOSED_SHELL or ORIENTED_CLOSED_SHELL)",
     "eine geschlossene Hülle (CLOSED_SHELL oder ORIENTED_CLOSED_SHELL)"},
    {"a surface (PLANE, CYLINDRICAL_SURFACE, B_SPLINE_SURFACE_WITH_KNOTS or another)",
     "eine Oberfläche (PLANE, CYLINDRICAL_SURFACE, B_SPLINE_SURFACE_WITH_KNOTS oder eine andere)"},
    {"a list of one or more oriented edges (ORIENTED_EDGE)",
     "eine Liste einer oder mehrerer orientierter Kanten (ORIENTED_EDGE)"},
    {"a list of one or more bounds (FACE_BOUND or FACE_OUTER_BOUND)",
     "eine Liste einer oder mehrerer Berandungen (FACE_BOUND oder FACE_OUTER_BOUND)"},
    {"a list of one or more faces (ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE or FACE)",
     "eine Liste einer oder mehrerer Flächen (ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE oder "
     "FACE)"},
    {"a list of one or more voids (ORIENTED_CLOSED_SHELL)",
     "eine Liste eines oder mehrerer Hohlräume (ORIENTED_CLOSED_SHELL)"},
    {".T. or .F.", ".T. oder .F."},
    // topology: a value that stands where another must
    {"$ (no value)", "$ (kein Wert)"},
    {"* (a derived value)", "* (ein abgeleiteter Wert)"},
    {"the string {}", "die Zeichenkette {}"},
    {"the number {}", "die Zahl {}"},
    {"the enumeration {}", "der Aufzählungswert {}"},
    {"the binary {}", "der Binärwert {}"},
    {"the reference {}", "der Verweis {}"},
    {"the typed value {}", "der typisierte Wert {}"},
    {"the value {}", "der Wert {}"},
    {"an empty list", "eine leere Liste"},
    // topology: a record with too few or too many values, and the attributes it should have
    {"the {} part of", "der Teil {} von"},
    {"none", "keine"},
    {"1 edge used once", "1 einmal benutzte Kante"},
    {"{} edges used once", "{} einmal benutzte Kanten"},
    {"an edge of", "eine Kante von"},
    {"a bound of", "eine Berandung von"},
    {"a face of", "eine Fläche von"},
    {"a void of", "ein Hohlraum von"},
    {"the {} of", "{} von"},
    // the values the schema check names
    {"the integer {}", "die ganze Zahl {}"},
    {"the real {}", "die reelle Zahl {}"},
    {"the string {}", "die Zeichenkette {}"},
    {"the enumeration {}", "der Aufzählungswert {}"},
    {"the binary {}", "der Binärwert {}"},
    {"the reference {}", "der Verweis {}"},
    {"the list {}", "die Liste {}"},
    {"the typed parameter {}", "der typisierte Parameter {}"},
    {"the value {}", "der Wert {}"},
    {"; closest: {}", "; am nächsten: {}"},
    {"edition {}", "Ausgabe {}"},
    {"no edition named", "keine Ausgabe genannt"},
    // a type named with its article: the last, so that the wordings above come first
    {"a {}", "ein {}"},
    {"an {}", "ein {}"},
};

} // namespace

std::string_view germanFaultFormat(step::Fault fault)
{
    const auto at = std::find_if(std::begin(kGermanFaults), std::end(kGermanFaults),
                                 [&](const GermanText &t) { return t.fault == fault; });
    return at == std::end(kGermanFaults) ? std::string_view() : at->text;
}

std::string germanArgument(std::string_view english)
{
    for (const Phrase &phrase : kGermanPhrases) {
        if (const auto args = formatArguments(phrase.english, english))
            return formatted(phrase.german, *args);
    }
    return std::string(english);
}

} // namespace kelvornis
