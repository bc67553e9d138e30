// The record reader's faults in German, for the window: one text for each fault of
// step/faults.h, keyed by the fault, with a {} for each argument the English message has, in the
// same order. The arguments are numbers, bytes and names from the file, or words of the reader
// (step::Word), each with a German text here too. A fault or word added to step/faults.h without
// a text here fails the test tests/findings (and is shown in English until then).

#include "ui/recordfindings.h"

#include <algorithm>
#include <iterator>

namespace kelvornis {

namespace {

using F = step::Fault;
using W = step::Word;

// One row of the fault table: a key and the format string that belongs to it. Rows are written as
// plain brace lists, so the order of the two fields is part of how the table is spelled: swapping
// them would break each row. Both fields can be constant expressions, which lets the table be
// constexpr and ready before any other code runs, with no set-up call.
struct GermanText
{
    // The key that germanFaultFormat() compares with ==. It should stand in one row only: the
    // search stops at the first match, so the text of a second row with the same key would never
    // be returned. The reverse is fine: HeaderParameterCount and Edition3ParameterCount are two
    // faults with the same German wording, each in a row of its own.
    F fault;
    std::string_view text;
};

// The placeholders carry no numbers, so a German sentence has to be built around the order of the
// arguments. For SchemaTooManyValues the arguments 12, PLANE, 5, 3 and 4 give "#12 PLANE hat 5
// Werte, aber 3 Attribute: ab Wert 4 sind es zu viele"; turning the sentence round would put the
// numbers in the wrong places. Where a placeholder touches the word before it, as in "folgt{}" or
// "deklariert es nicht{}", the argument brings its own space or punctuation, or is empty. The
// order of the rows does not matter to the search, and the groups only help the reader.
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
    {F::NotUtf8InString,
     "Zeichenkette mit Bytes, die kein UTF-8 sind ({} in der Datei): eine Datei "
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

// The words of the reader in German, keyed by the word, with the same {} as its English
// wording.
struct GermanWord
{
    // The key that germanWordFormat() compares. Words that differ only in English still need a row
    // each: AType and AnType both read "ein {}", since the search goes by the key and knows
    // nothing of equal texts. As with the faults, only the first row of a key would ever be found.
    W word;
    // Mostly a fragment rather than a sentence, so its grammatical form has to suit the place it
    // is put into. "Millimetern" is in the dative for "ergibt in {} mehr", and "einen Punkt" in
    // the accusative for "die Fläche hat {}". Leading blanks and punctuation belong to the text: "
    // (und {} weitere ..." starts with a space because it follows a word directly. Like the fault
    // texts it views a literal, so nobody has to keep it alive.
    std::string_view text;
};

// Many rows are formats themselves, with placeholders to fill before the result goes into a longer
// text. LengthKind is "Längen" so that "{}einheit" becomes "Längeneinheit", and PlaneAngleKind
// gives "Winkeleinheit" in the same way; a space or another ending would spoil the compound.
// Triangle, Strip and Fan suit the first place of "{} {} nennt Punkt {}, die Fläche hat {}": with
// Dreieck, 5, 9 and "8 Punkte" it reads "Dreieck 5 nennt Punkt 9, die Fläche hat 8 Punkte".
// Singular and plural are separate rows, as nothing here inflects a word by its number. Word::Text
// has no row; germanWordFormat() answers it itself.
constexpr GermanWord kGermanWords[] = {
    // what a list or string runs into
    {W::EndOfFile, "das Dateiende"},
    {W::NextRecord, "der nächste Datensatz"},
    {W::MoreOpenBefore, " (und {} weitere '(' davor auch nicht)"},
    // kinds of header parameters
    {W::AnInteger, "eine ganze Zahl"},
    {W::AReal, "eine Gleitkommazahl"},
    {W::AString, "eine Zeichenkette"},
    {W::AnEnumeration, "ein Aufzählungswert"},
    {W::ABinary, "ein Binärwert"},
    {W::AReference, "ein Verweis"},
    {W::Omitted, "ausgelassen"},
    {W::Derived, "abgeleitet ('*')"},
    {W::AList, "eine Liste"},
    {W::ATypedParameter, "ein typisierter Parameter"},
    {W::NoParameter, "kein Parameter"},
    {W::AListOfOtherValues, "eine Liste mit anderen Werten"},
    {W::AListOfStrings, "eine Liste von Zeichenketten"},
    {W::AListOfStringLists, "eine Liste von Listen von Zeichenketten"},
    // counts
    {W::OneByte, "das eine Byte"},
    {W::Bytes, "die {} Bytes"},
    {W::Is, "wird"},
    {W::Are, "werden"},
    {W::OneTab, "1 Tabulator"},
    {W::Tabs, "{} Tabulatoren"},
    {W::OneString, "1 Zeichenkette"},
    {W::Strings, "{} Zeichenketten"},
    {W::OneValue, "1 Wert"},
    {W::Values, "{} Werte"},
    {W::OneParameter, "1 Parameter"},
    {W::Parameters, "{} Parameter"},
    // \X2\ and \X4\ runs
    {W::CodePointBeyond, "\\X4\\-Codepunkt {} liegt über U+10FFFF"},
    {W::CodePointSurrogate, "\\X4\\-Codepunkt {} ist ein UTF-16-Surrogat"},
    {W::LowSurrogateAlone, "\\X2\\-Low-Surrogat {} ohne High-Surrogat davor"},
    {W::HighSurrogateAlone, "\\X2\\-High-Surrogat {} ohne Low-Surrogat danach"},
    // reference cycles: the records of the cycle, then how many
    {W::CycleOfInGroup, "{} ({} Datensätze); {} Datensätze erreichen einander"},
    {W::CycleOf, "{} ({} Datensätze)"},
    {W::CycleInGroup, "{}; {} Datensätze erreichen einander"},
    // topology: what a record is, where a reference stands and what must stand there
    {W::UnreadableType, "ein Datensatz, dessen Typ nicht lesbar ist"},
    {W::AVertex, "ein Knoten (VERTEX_POINT)"},
    {W::APlainEdge, "eine Kante, die keine ORIENTED_EDGE ist (EDGE_CURVE, EDGE oder SUBEDGE)"},
    {W::ALoop, "eine Schleife (EDGE_LOOP, VERTEX_LOOP oder POLY_LOOP)"},
    {W::ABound, "eine FACE_BOUND oder FACE_OUTER_BOUND"},
    {W::APlainFace, "eine Fläche, die keine ORIENTED_FACE ist"},
    {W::AFace, "eine Fläche (ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE oder FACE)"},
    {W::AClosedShell, "eine geschlossene Hülle (CLOSED_SHELL oder ORIENTED_CLOSED_SHELL)"},
    {W::ASurface,
     "eine Oberfläche (PLANE, CYLINDRICAL_SURFACE, B_SPLINE_SURFACE_WITH_KNOTS oder eine "
     "andere)"},
    {W::OrientedEdgeList, "eine Liste einer oder mehrerer orientierter Kanten (ORIENTED_EDGE)"},
    {W::BoundList, "eine Liste einer oder mehrerer Berandungen (FACE_BOUND oder FACE_OUTER_BOUND)"},
    {W::FaceList,
     "eine Liste einer oder mehrerer Flächen (ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE oder "
     "FACE)"},
    {W::VoidList, "eine Liste eines oder mehrerer Hohlräume (ORIENTED_CLOSED_SHELL)"},
    {W::ABoolean, ".T. oder .F."},
    // topology: a value that stands where another must
    {W::NoValue, "$ (kein Wert)"},
    {W::DerivedValue, "* (ein abgeleiteter Wert)"},
    {W::TheString, "die Zeichenkette {}"},
    {W::TheNumber, "die Zahl {}"},
    {W::TheEnumeration, "der Aufzählungswert {}"},
    {W::TheBinary, "der Binärwert {}"},
    {W::TheReference, "der Verweis {}"},
    {W::TheTypedValue, "der typisierte Wert {}"},
    {W::TheValue, "der Wert {}"},
    // the schema check: values it names, the names closest to an unknown one, editions
    {W::TheInteger, "die ganze Zahl {}"},
    {W::TheReal, "die reelle Zahl {}"},
    {W::TheList, "die Liste {}"},
    {W::TheTypedParameter, "der typisierte Parameter {}"},
    {W::ClosestNames, "; am nächsten: {}"},
    {W::SchemaEditionNumber, "Ausgabe {}"},
    {W::NoEditionNamed, "keine Ausgabe genannt"},
    {W::AnEmptyList, "eine leere Liste"},
    // topology: a record with too few or too many values, and the attributes it should have
    {W::ThePartOf, "der Teil {} von"},
    {W::NoAttributes, "keine"},
    {W::OneEdgeUsedOnce, "1 einmal benutzte Kante"},
    {W::EdgesUsedOnce, "{} einmal benutzte Kanten"},
    {W::AnEdgeOf, "eine Kante von"},
    {W::ABoundOf, "eine Berandung von"},
    {W::AFaceOf, "eine Fläche von"},
    {W::AVoidOf, "ein Hohlraum von"},
    {W::TheAttributeOf, "{} von"},
    // a type named with its article
    {W::AType, "ein {}"},
    {W::AnType, "ein {}"},
    // units: which (as the first part of a word), what they should be, and why one cannot be
    // resolved
    {W::LengthKind, "Längen"},
    {W::PlaneAngleKind, "Winkel"},
    {W::Metre, "Meter"},
    {W::Radian, "Radiant"},
    {W::Millimetres, "Millimetern"},
    {W::Degrees, "Grad"},
    {W::NoSiUnit, "keine SI-Einheit"},
    {W::UnitConvertedTooOften, "die {}einheit wird mehr als {}-mal umgerechnet (ein Zyklus?)"},
    {W::UnitNotDefined, "die {}einheit ist nicht definiert"},
    {W::UnitNotSiBase, "die {}einheit {} ist {}, nicht {}"},
    {W::UnitUnknownPrefix, "die {}einheit {} hat den unbekannten Vorsatz .{}."},
    {W::UnitBeyondNumber, "die {}einheit ergibt in {} mehr, als eine Zahl fasst"},
    {W::UnitFactorNoMeasure, "der Umrechnungsfaktor der {}einheit {} ist kein Maß mit Einheit"},
    {W::UnitFactorNotPositive, "der Umrechnungsfaktor {} der {}einheit ist keine positive Zahl"},
    {W::UnitNeitherKind,
     "die {}einheit {} ist {}, weder eine SI_UNIT noch eine CONVERSION_BASED_UNIT"},
    {W::ContextAssignsNoUnit, "ihr Kontext weist keine {}einheit zu"},
    {W::UnitsWithoutRepresentation,
     "keine Darstellung enthält sie, daher sind ihre Einheiten unbekannt"},
    // the 3D view's notes on what it shows, and why a face of the file's triangles is not
    {W::Ellipsis, "…"},
    {W::Colon, "{}: {}"},
    {W::AndMore, "{}, …"},
    {W::OneFaceNotShown, "1 Fläche ist nicht gezeigt"},
    {W::FacesNotShown, "{} Flächen sind nicht gezeigt"},
    {W::OneFaceNotMeshable, "1 Fläche ist nicht vernetzbar"},
    {W::FacesNotMeshable, "{} Flächen sind nicht vernetzbar"},
    {W::KernelMakesNoFaces, "Open CASCADE macht aus {} keine Flächen"},
    {W::LengthUnitAssumed, "Längeneinheit unbekannt ({}): Millimeter angenommen"},
    {W::NoTrianglesToShow, "{} hat keine Dreiecke, die sich zeigen lassen"},
    {W::ValuesInsteadOf, "sie hat {} statt {} Angaben"},
    {W::NumberNotDefined, "{} ist nicht definiert"},
    {W::PointsMissing, "die Liste ihrer Punkte fehlt"},
    {W::NoPointList, "{} ist keine Liste von Punkten (COORDINATES_LIST)"},
    {W::PointsNotTriples, "die Punkte von {} sind nicht je drei Zahlen"},
    {W::PointBeyondSize, "ein Punkt von {} liegt außerhalb jeder Größe"},
    {W::PointIndexNoList, "ihr Punktindex ist keine Liste von Zahlen"},
    {W::PointIndexOutOfRange, "ihr Punktindex nennt an Stelle {} Punkt {}, {} hat {} Punkte"},
    {W::NoTriangles, "sie hat keine Dreiecke"},
    {W::TrianglesNoList, "ihre Dreiecke sind keine Liste"},
    {W::StripsNoList, "ihre Streifen sind keine Liste"},
    {W::FansNoList, "ihre Fächer sind keine Liste"},
    {W::TriangleNotThree, "Dreieck {} hat nicht drei Punktnummern"},
    {W::NoPointNumbers, "{} {} ist keine Liste von Punktnummern"},
    {W::PointNotOfFace, "{} {} nennt Punkt {}, die Fläche hat {}"},
    {W::Triangle, "Dreieck"},
    {W::Strip, "Streifen"},
    {W::Fan, "Fächer"},
    {W::OnePoint, "einen Punkt"},
    {W::Points, "{} Punkte"},
};

} // namespace

// Returns the unfilled format, with its {} still in place; putting in the arguments is left to the
// caller. An empty result means that the table has no row for the fault. That is unambiguous
// because no row has an empty text: even HexRunCharacter, whose whole message is its argument, has
// "{}". The view stays valid for the whole run. The function reads only constant data, so it needs
// no lock when several threads call it.
std::string_view germanFaultFormat(step::Fault fault)
{
    // A linear search from the first row, which is why the rows may stand in any order and need
    // not follow the values of the enumeration. Replacing it by a binary search or by indexing
    // with the fault would make that order matter. The result is a pointer into the array, or one
    // past its last row when nothing matches. The lambda may capture the parameter by reference
    // because it is used only during this call.
    const auto at = std::find_if(std::begin(kGermanFaults), std::end(kGermanFaults),
                                 [&](const GermanText &t) { return t.fault == fault; });
    // The comparison with the end has to come first: one past the last row there is no GermanText
    // to read. A missing fault is thus an ordinary result, not an exception. The default view has
    // size 0 and a null data(), so it should be tested with empty() and not passed on as a C
    // string. For a found row only the pointer and the length are copied, not the characters.
    return at == std::end(kGermanFaults) ? std::string_view() : at->text;
}

// The counterpart of germanFaultFormat() for words, with the same contract: an unfilled format
// that lives as long as the program, or an empty view when there is no German wording. The one
// difference is Word::Text, which gets an answer without a row in the table. The result may be a
// finished fragment, such as "das Dateiende", or a format that needs arguments of its own, such as
// "die Zahl {}".
std::string_view germanWordFormat(step::Word word)
{
    // Text passes its argument through unchanged: with "PLANE" as the argument, the format "{}"
    // gives "PLANE". It has to be answered before the search, since kGermanWords has no row for
    // it: without this branch it would come back empty, just like a word that has no German text.
    if (word == step::Word::Text)
        return "{}";
    // The same first-match search as for the faults, over the other table. It compares the word
    // and not its text, so asking for AnType passes over the AType row, although both read "ein
    // {}", and stops at its own. A word without a row costs a pass over the whole table and leaves
    // the pointer at its end.
    const auto at = std::find_if(std::begin(kGermanWords), std::end(kGermanWords),
                                 [&](const GermanWord &t) { return t.word == word; });
    // A word without a row gives the empty view, never a neighbouring text or a placeholder. A
    // caller has to check for that before filling in arguments: an empty format has no {} and
    // would silently drop them, leaving a gap in the sentence around it.
    return at == std::end(kGermanWords) ? std::string_view() : at->text;
}

} // namespace kelvornis
