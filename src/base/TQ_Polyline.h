// TQ_Polyline: the plain polyline record of the line objects and area imports
// (a list of points and a key=value header text) together with the text files
// it travels in: xy and xyz point lists, nxyz blocks (several polylines with
// headers in one file) and the POLYLINE / LWPOLYLINE entities of DXF drawings.
//
// Readers append to the points and header they are called on. Whole files are
// framed by the callers: they write the DXF sections around WriteToDxf and the
// nxyz blocks one after the other.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "TQ_List.h"
#include "TQ_String.h"
#include "TQ_Vec.h"

// A number word whose one comma stands between digits ("5200,7") has it
// made a point and gives 1; a word without a comma gives 0; any other comma
// (two, or not between digits) gives -1.
int tq_DecimalCommaToPoint(std::string& w);

class TQ_Polyline {
 public:
  TQ_List<TQ_Vec> points;  // vertices in order
  TQ_String header;        // "key=value;" entries, e.g. "name=A1;d0=1.5;"; "" for none
  // 1 when the DXF entity read last was drawn closed (group 70 bit 1): its
  // last vertex joins its first, with no vertex there to say so.
  int closed = 0;

  // While not 0, the DXF reader names LWPOLYLINE entities after their
  // extension-dictionary handle ("XDICT <handle> <layer>").
  static int _importXDICT;

  TQ_Polyline() : points(1) {}

  // Why ReadFromNxyz or ReadFromDxf answered 0, for callers that must tell
  // the end of the data from a broken file: cause is "" at the end of the
  // data; otherwise it names what is wrong, and at is the stream position
  // where the block or entity that could not be read begins.
  struct ReadStop {
    TQ_String cause;
    long long at = -1;
  };

  // The value of the first header entry whose key is exactly key, up to its
  // ';' or the end of the text; "" when there is none or key is empty. An
  // entry is matched only at an entry boundary, so "xname=a;name=b;" gives
  // "b" for "name". Blanks around a key are no part of it.
  TQ_String HeaderValue(const char* key) const;
  static TQ_String HeaderValue(const TQ_String& text, const char* key);

  // xy / xyz files: header lines, then one "%lf %lf" (xy) or "%lf %lf %lf"
  // (xyz) line per point. 0 on success, 1 when the file cannot be created or
  // written.
  int WriteXy(const TQ_String& path) const;
  int WriteXyz(const TQ_String& path) const;

  // Appends the points and header lines of an xy (z = 0) or xyz file; lines
  // that are neither are skipped. 0, or 1 when the file cannot be read or a
  // point line writes decimal commas (then nothing is appended and stop, when
  // given, names the line; at is its line number).
  int ReadXy(const TQ_String& path, ReadStop* stop = nullptr);
  int ReadXyz(const TQ_String& path, ReadStop* stop = nullptr);

  // One nxyz block at the stream's position: header lines, the point count,
  // then "x y z" per point, x and y in full, z with precision significant
  // digits. 0, or 1 when the stream has failed.
  int WriteToNxyz(std::ostream& out, int precision) const;

  // Reads the next nxyz block and appends it. 1 when a whole block was read;
  // 0 at the end of the data, for a count below 1 and for a block cut short,
  // in which case the polyline is left as it was. With stop, a count below 1
  // ends the data only when nothing but blank lines follows it (the contour
  // export's "-1"); the stream's positions must be available then.
  int ReadFromNxyz(std::istream& in, ReadStop* stop = nullptr);

  // One DXF 3D POLYLINE entity on layer (group 70 is 9, closed, when asClosed is
  // not 0 or the first point equals the last of three or more points, else 8,
  // open), vertices' x and y in full, z with precision significant digits. 0,
  // or 1 when the stream has failed.
  int WriteToDxf(const TQ_String& layer, std::ostream& out, int precision, int asClosed = 0) const;

  // Reads the next POLYLINE or LWPOLYLINE entity and appends its points; name
  // gets its layer (or dictionary-handle name). 1 when it stopped at the end
  // of an entity or section; 0 at the end of the data and for an entity cut
  // short or with a bad vertex count, in which case the points are left as
  // they were and name is "". stop as for ReadFromNxyz.
  int ReadFromDxf(std::istream& in, TQ_String& name, ReadStop* stop = nullptr);

  // What PrepareDxfText found. paired: the text is a list of group code and
  // value lines (else it was left as it was). skipped: the entity types the
  // readers will not see, with their counts, in the order first met.
  // broken: why the drawing cannot be read ("" when it can), at line
  // brokenLine.
  struct DxfContent {
    bool paired = false;
    std::vector<std::pair<std::string, int>> skipped;
    TQ_String broken;
    int brokenLine = 0;
    int bulges = 0;  // arc segments (a vertex's bulge, group 42), read as straight chords
    // Each LWPOLYLINE or POLYLINE with an arc, in file order: its vertices (x, y), the
    // bulge of each (the arc from it to the next vertex), and whether it is
    // closed (flag 1: the last vertex's bulge runs to the first).
    struct Arcs {
      std::vector<std::pair<double, double>> vertices;
      std::vector<double> bulges;
      bool closed = false;
    };
    std::vector<Arcs> arcs;
    // The drawing's unit ($INSUNITS) when it is not metres: its name, code
    // and the metres per unit its coordinates were scaled by.
    double unitScale = 1.0;
    TQ_String unitName;
    int unitCode = 0;
    // The drawing says inches, the default of GIS writers: read unscaled.
    bool unitTakenAsMetres = false;
    // "2 LINE, 1 HATCH" or "".
    TQ_String SkippedText() const;
  };

  // Readies a DXF text (line ends '\n') for the line scanners: coordinates
  // become world coordinates in metres (a 2D vertex without a height may
  // gain a 30 group), texts of a cp1252 drawing UTF-8; a drawing in a unit
  // no terrain is drawn in, a binary DXF or an LWPOLYLINE off the xy plane
  // makes it broken; group codes written without their leading blanks get
  // them; entities the readers do not take (block definitions,
  // LINE, HATCH, INSERT, ...) are blanked into comment groups. A polyface or
  // polygon mesh (POLYLINE flag 64 or 16) is no line: with points, its
  // vertex records become POINTs and its face records go; without, it goes
  // whole, as do POINTs. A VERTEX without both coordinates, or an
  // LWPOLYLINE vertex without its y, makes the drawing broken.
  static DxfContent PrepareDxfText(std::string& text, bool readPoints);

  // The whole text of a file with every line end made '\n' and a leading
  // byte-order mark dropped: 0, 1 when it cannot be opened or read (a
  // directory), 2 when the memory runs out.
  static int ReadWholeText(const TQ_String& path, std::string& text);

  // Append every block / entity of a file (DXF: and its name, in step) to the
  // lists. 0, 1 when the file cannot be opened, 2 when the memory runs out
  // (nothing appended).
  static int LoadNxyzFile(const TQ_String& path, TQ_List<TQ_Polyline>& list);
  // DXF: the text goes through PrepareDxfText first (without points); a
  // broken drawing gives 3, nothing appended, and content tells why.
  static int LoadDxfFile(const TQ_String& path, TQ_List<TQ_Polyline>& polylines,
                         TQ_List<TQ_String>& names, DxfContent* content = nullptr);

  // Chains line segments (points 2k and 2k+1 form segment k) into polylines,
  // joining a segment's start to the previous end within tolerance; appends
  // them to out.
  static void PolylinesFromSegments(const TQ_List<TQ_Vec>& segments, double tolerance,
                                    TQ_List<TQ_Polyline>& out);
};
