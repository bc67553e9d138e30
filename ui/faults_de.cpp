// The record reader's faults in German, for the window: one text for each fault of
// step/faults.h, keyed by its name, with a {} for each argument the English message has, in the
// same order. The arguments are numbers, bytes and names from the file; those the reader words
// in English are worded again in kGermanPhrases. A fault added to step/faults.h without a text
// here fails the test tests/findings (and is shown in English until then).

#include "ui/recordfindings.h"

#include <algorithm>
#include <iterator>

namespace kelvornis {

namespace {

struct GermanText
{
    std::string_view name;
    std::string_view text;
};

constexpr GermanText kGermanFaults[] = {
    // sections
    {"EmptyFile", "die Datei ist leer: kein 'ISO-10303-21;'"},
    {"NotIsoStart", "die Datei beginnt nicht mit 'ISO-10303-21;'"},
    {"IsoAgain", "'ISO-10303-21;' ein zweites Mal"},
    {"SecondHeader", "ein zweiter Abschnitt 'HEADER;'"},
    {"HeaderAfterData", "'HEADER;' nach den Daten"},
    {"EndsecMissingBefore", "'ENDSEC;' fehlt vor {}"},
    {"HeaderMissingBeforeData", "Abschnitt 'HEADER;' fehlt vor 'DATA;'"},
    {"HeaderMissing", "Abschnitt 'HEADER;' fehlt"},
    {"SignatureBeforeEnd", "'SIGNATURE' vor 'END-ISO-10303-21;'"},
    {"EndsecWithoutSection", "'ENDSEC;' ohne einen Abschnitt, den es beendet"},
    {"EndsecMissingAtEnd", "'ENDSEC;' fehlt am Ende der Datei"},
    {"EndMissingAtEnd", "'END-ISO-10303-21;' fehlt am Ende der Datei"},
    {"SemicolonMissingAfter", "';' erwartet nach {}"},
    {"UnexpectedInData", "unerwartet: {}, wo ein Datensatz oder 'ENDSEC;' beginnen sollte"},
    {"UnexpectedAtTop", "unerwartet: {}, wo ein Abschnittsschlüsselwort beginnen sollte"},
    {"UnexpectedByte", "unerwartet: {}"},
    {"UnexpectedStart",
     "unerwartet: {}, wo ein Datensatz oder ein Abschnittsschlüsselwort beginnen sollte"},
    {"RecordInHeader", "Datensatz im Kopf: 'ENDSEC;' und 'DATA;' fehlen davor"},
    {"RecordOutsideData", "Datensatz außerhalb eines Abschnitts DATA: 'DATA;' fehlt davor"},
    {"AfterEnd", "Bytes nach 'END-ISO-10303-21;' (gelesen, aber kein Teil der Austauschdatei)"},
    {"NoDataSection", "die Datei hat keinen Abschnitt DATA"},
    {"Edition3Section",
     "Abschnitt {} in einer Datei der Implementierungsstufe {}: nur Ausgabe 3 von ISO 10303-21 "
     "kennt ihn"},
    {"Utf16", "UTF-16-Text (er beginnt mit einer Bytereihenfolge-Marke): ISO-10303-21-Dateien "
              "sind 8-Bit-Text; nichts wird gelesen"},
    {"ByteOrderMark", "UTF-8-Bytereihenfolge-Marke vor 'ISO-10303-21;'"},
    {"NulByte", "NUL-Byte: hier endet der Text, {} ab hier {} nicht gelesen"},
    {"NulAfterEnd",
     "NUL-Byte nach 'END-ISO-10303-21;': hier endet der Text, {} ab hier {} nicht gelesen"},
    // header
    {"HeaderEntityMissing", "{} fehlt im Kopf"},
    {"HeaderEntityTwice", "{} steht zweimal im Kopf"},
    {"HeaderEntityOrder", "{} steht im Kopf vor {}"},
    {"UnknownHeaderEntity", "{} ist keine Kopf-Entität von ISO 10303-21"},
    {"HeaderParameterCount", "{} hat {}, nicht {}"},
    {"HeaderParameterKind", "Parameter {} von {} ist {}, nicht {}"},
    {"Edition3ParameterCount", "{} hat {}, nicht {}"},
    {"Edition3ParameterKind", "Parameter {} von {} ist {}, nicht {}"},
    {"HeaderParameterOmitted", "Parameter {} von {} ist ausgelassen ('$')"},
    {"HeaderListEmpty",
     "Parameter {} von {} ist eine leere Liste: sie enthält eine Zeichenkette oder mehr"},
    {"HeaderStringTooLong",
     "Parameter {} von {} hat eine Zeichenkette von {} Zeichen: höchstens {}"},
    {"ParenMissingAfterHeaderEntity", "'(' erwartet nach {}"},
    // characters
    {"ControlOutsideString", "Steuerzeichen {} außerhalb einer Zeichenkette"},
    {"ByteOutsideString", "Byte {} außerhalb einer Zeichenkette"},
    {"CharacterNotAllowed", "Zeichen {} ist hier nicht erlaubt"},
    {"ControlInString", "Steuerzeichen {} in einer Zeichenkette"},
    {"Tab", "Tabulator ({} in der Datei): ISO 10303-21 trennt Symbole durch Leerzeichen"},
    {"HighBytesInString",
     "Zeichenkette mit Bytes ab 0x80 ({} in der Datei): ISO 10303-21 schreibt solche Zeichen "
     "als \\X\\-, \\X2\\- oder \\X4\\-Anweisung"},
    {"NotUtf8InString", "Zeichenkette mit Bytes, die kein UTF-8 sind ({} in der Datei): eine Datei "
                        "der Ausgabe 3 schreibt solche Zeichen in UTF-8"},
    {"CommentNotClosed", "Kommentar wird nie geschlossen"},
    {"ControlInComment", "Steuerzeichen {} in einem Kommentar"},
    // tokens
    {"KeywordNotUpperCase", "{} ist nicht in Großbuchstaben: Schlüsselwörter bestehen aus "
                            "Großbuchstaben, Ziffern und '_'"},
    {"HashWithoutNumber", "auf '#' folgt keine Instanznummer"},
    {"InstanceNumberTooBig", "Instanznummer {} ist größer als 64 Bit"},
    {"InstanceNumberZero", "Instanzname {} ist keine positive Zahl"},
    {"ReferenceTooBig", "Verweis {} ist größer als 64 Bit"},
    {"MalformedNumber", "fehlerhafte Zahl {}"},
    {"MalformedEnumeration", "fehlerhafter Aufzählungswert {}"},
    {"MalformedBinary", "fehlerhafter Binärwert {}"},
    {"StringNotClosed", "Zeichenkette wird nie geschlossen"},
    {"StringCut", "Zeichenkette wird nicht vor dem Datensatz in Zeile {} geschlossen"},
    {"PageCharacter", "auf \\S\\ folgt kein Zeichen von ISO 8859-{}"},
    {"HexCharacter", "auf \\X\\ folgen nicht zwei Hexadezimalziffern"},
    {"HexRunLength", "\\X{}\\ mit {} Hexadezimalziffern, kein Vielfaches von {}"},
    {"HexRunCharacter", "{}"},
    {"HexRunNotEnded", "\\X{}\\ wird nicht durch \\X0\\ beendet"},
    {"HexRunEmpty", "\\X{}\\ ohne eine Gruppe von Hexadezimalziffern vor \\X0\\"},
    {"HexLowerCase",
     "\\X{}\\ mit Hexadezimalziffern in Kleinbuchstaben: sie werden 0-9 und A-F geschrieben"},
    {"HexEndAlone", "\\X0\\ ohne \\X2\\ oder \\X4\\ davor"},
    {"UnknownDirective",
     "unbekannte Zeichenkettenanweisung {} (ein Backslash wird \\\\ geschrieben)"},
    // records and parameter lists
    {"EqualsMissing", "'=' erwartet nach #{}"},
    {"TypeMissing", "Entitätstyp oder '(' erwartet nach '='"},
    {"ParenMissingAfterType", "'(' erwartet nach dem Entitätstyp"},
    {"TypeMissingInComplex", "Entitätstyp erwartet in der komplexen Instanz"},
    {"ComplexWithoutType", "komplexe Instanz ohne Entitätstyp"},
    {"RecordNotEnded", "Datensatz #{} wird nicht durch ';' beendet"},
    {"CloseWithoutOpen", "')' ohne passende '('"},
    {"ParenNotClosed", "'(' wird nicht geschlossen, bevor {} folgt{}"},
    {"MissingParameter", "Parameter fehlt vor {}"},
    {"MissingComma", "',' oder ')' erwartet, es folgt {}"},
    {"UnexpectedInList", "unerwartet in einer Parameterliste: {}"},
    {"TypedParameterCount", "typisierter Parameter {} enthält {}, nicht einen"},
    {"ParenMissingAfterTyped", "'(' erwartet nach {}"},
    // references
    {"DefinedAgain", "#{} wird noch einmal definiert (zuerst in Zeile {})"},
    {"NotDefined", "#{} ist nicht definiert"},
    {"ValueNotDefined", "@{} ist nicht definiert: kein Abschnitt REFERENCE definiert es"},
    {"ReferenceCycle", "Verweiszyklus: {}"},
    // topology
    {"WrongType", "#{} ist {}, aber {} #{} muss {} sein"},
    {"AttributeCount", "{} #{} hat {}, nicht {} ({})"},
    {"AttributeMissing", "#{} hat kein {}: seiner komplexen Instanz fehlt der Teil {}"},
    {"WrongValue", "{} #{} ist {}, muss aber {} sein"},
    {"ShellNotJudged", "Hülle #{} wird nicht auf ihre Kanten geprüft: so viele Hüllen teilen "
                       "ihre Flächen, dass die Arbeitsgrenze der Prüfung erreicht ist"},
    {"ShellEdgesNotJudged", "Hülle #{} wird für {} nicht geprüft: ihre Fläche #{} hat als "
                            "Berandung {} #{}, die keine Kanten auflistet, die sie benutzen "
                            "könnten"},
    {"OuterBoundTwice",
     "Fläche #{} hat {} äußere Berandungen (#{} und #{}): eine Fläche hat höchstens eine"},
    {"OpenEdgeLoop", "Kantenschleife #{} ist offen: die orientierte Kante #{} beginnt bei #{}, "
                     "aber #{} davor endet bei #{} (open_edge_loop)"},
    {"OpenClosedShell", "Kante #{} wird nur von einer Fläche, #{}, der geschlossenen Hülle #{} "
                        "benutzt (open_closed_shell)"},
    {"InconsistentFaceNormals", "Kante #{} wird in Hülle #{} zweimal in derselben Richtung "
                                "benutzt, von den Flächen #{} und #{} "
                                "(inconsistent_adjacent_face_normals)"},
    {"NonManifoldEdge",
     "Kante #{} wird {}-mal von den Flächen der Hülle #{} benutzt (non_manifold_at_edge)"},
    {"FreeEdge",
     "Kante #{} wird nur von einer Fläche, #{}, der offenen Hülle #{} benutzt (free_edge)"},
    {"WronglyOrientedVoid", "Hohlraum #{} des Festkörpers #{} ist nicht umgekehrt: seine "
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
    // a type named with its article: the last, so that the wordings above come first
    {"a {}", "ein {}"},
    {"an {}", "ein {}"},
};

} // namespace

std::string_view germanFaultFormat(step::Fault fault)
{
    const std::string_view name = step::faultInfo(fault).name;
    const auto at = std::find_if(std::begin(kGermanFaults), std::end(kGermanFaults),
                                 [&](const GermanText &t) { return t.name == name; });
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
