// SW_Polyline: a line of 3D vertices on the terrain, with a key=value
// annotation text. It keeps the path of the mesh it was projected onto and
// edits its vertices through one selected vertex. SW_Polygon, the wall lines
// and, through the polygon, the areas of the scene derive from it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "TQ_Polyline.h"
#include "TQ_Vec2.h"
#include "TQ_VisObj3d.h"

struct SW_AnoBlock;

class SW_Mesh;
class TQ_Stream;

// The object that path names from obj for a command, when it is of the given
// type (IsOfType, so derived classes count); else null, with a message and
// the status naming obj, the command and why (kind: what was wanted).
TQ_Object* SW_CommandObject(const TQ_Object& obj, const char* command, const TQ_String& path,
                            const char* type, const char* kind);
// Why path, looked up from obj, is refused: "'path' names nothing" or
// "names no <kind>" (found: what it names), with the object it was looked up
// from, since a path is relative to the object that holds it.
TQ_String SW_PathRefusal(const TQ_Object& obj, const TQ_String& path, const TQ_Object* found,
                         const char* kind);
// A raster of the simulation cell size takes its file's name with
// "_simulation" added when it is imported, so a path by the file's name
// finds nothing: "" unless path + "_simulation" names a mesh from obj,
// else a text beginning "; " that names it.
TQ_String SW_RenamedRasterHint(const TQ_Object& obj, const TQ_String& path);

class SW_Polyline : public TQ_VisObj3d {
  TQ_CLASS_WITH_ROWS(SW_Polyline, TQ_VisObj3d)

 public:
  int _drawResampled;       // "DrawResampled": the draw pass follows the terrain
  int _vertexLabels;        // "VertexLabels": label every vertex with its number
  TQ_String _labelFont;     // "LabelFont"
  TQ_Polyline _polyline;    // the vertices; its header is the "Annotations" text
  TQ_Vec _bboxMin, _bboxMax;  // of the vertices, kept by UpdateBoundingBox
  int _closed;              // 1 for polygons: drawn and measured closed
  int _selectedVertex;      // 0-based, -1 for none; "SelectedVertex" is 1-based
  TQ_String _baseMeshName;  // path of the base mesh relative to this line

  SW_Polyline(const TQ_String& id, TQ_Object* parent);
  ~SW_Polyline() override;

  // Binds a new line to the workspace's first terrain mesh, then draws.
  void Update() override;
  // A base mesh renamed (or an object holding it) stays the base mesh.
  void FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) override;
  // The "SW_Polyline:v0" block: the vertices only. 0, or 1 with a status.
  int SaveData(TQ_Stream& stream) const override;
  int LoadData(TQ_Stream& stream) override;
  int BoundingBox(float* min, float* max) const override;

  int NumVertices() const { return _polyline.points.count; }
  const TQ_Vec& Vertex(int i) const { return _polyline.points[i]; }

  // Projects every vertex vertically onto the mesh (vertices outside keep
  // their z) and makes it the base mesh. A path that names no mesh changes
  // nothing.
  void ProjectOnto(const SW_Mesh* mesh);
  void ProjectOnto(const TQ_String& path);
  // The base mesh, or null when the name is empty or names no mesh.
  SW_Mesh* BaseMesh();

  void ListPoints();
  void ProjectedDistance(const TQ_String& value);
  // Signed plan distance from p, positive on the left of the direction of
  // travel; -1e30 without vertices.
  double Distance(const TQ_Vec2& p) const;
  TQ_String ProjectedLength() const;
  void Reverse();
  void RemoveVertex();
  void MoveVertex(const TQ_String& value);
  // A 1-based number, or "x y z" for the nearest vertex.
  void SelectedVertex(const TQ_String& value);
  TQ_String SelectedVertex() const;
  TQ_String CoordsOfSelectedVertex() const;
  void CopyCoordsOf(const TQ_String& path);
  void Clear();
  double CheckSum() const;
  void UpdateBoundingBox();
  void SetNameSpecificColor();
  TQ_String MeshNamesList() const;
  TQ_String PolylinesList() const;
  void InsertPoint(const TQ_String& value);
  void AppendPoint(const TQ_String& value);

  // Files by extension ("xy", "xyz", "nxyz", "dxf", in any case); any other
  // extension reads or writes nothing. Failures leave a status.
  void Import(const TQ_String& file);
  void Export(const TQ_String& file);
  // Import that takes every line of a file of several: pieces whose ends
  // lie within join (m) of each other in plan are chained into one line; a
  // file whose pieces do not chain is refused naming their count. join < 0
  // takes the first line only.
  void ImportJoined(const TQ_String& file, double join);
  // Brings the annotation header up to what the line holds now, before it
  // is written (an area's depth and density).
  virtual void StampHeader() const {}

  // A legacy body: a count, then that many x y pairs (z = 0), separated by
  // any white space. Replaces the vertices; 0, or 1 when the count or a
  // coordinate is missing (the points read so far stay).
  int ReadFromKOVIR99Ascii(std::istream& in);
  // Takes an annotation block's points over, with its colour (a listed
  // colour word, else automatic colouring).
  void TakeAnoBlock(SW_AnoBlock& block);

  // The text after the last '.' of path, "" when there is none after its
  // last '/'.
  static TQ_String Extension(const TQ_String& path);
  // The file name after the last '/', up to its last '.'.
  static TQ_String Stem(const TQ_String& path);
};

// Leaves out the points of a line read from file that are not finite (the
// n-th line of the file), with a warning naming file, line and point, since
// they have no place on a map. Answers how many were left out.
int SW_SkipPointsNotFinite(TQ_Polyline& line, const TQ_String& file, int n);

// The header line of an annotation block: a count and a word (" %d %s"; the
// word cut to 63 characters). False when the line does not give both; the
// count is read whole, so one beyond an int stays visible.
bool SW_ParseAnoHeader(const std::string& line, long long& count, std::string& word);

// The why of a count SW_ParseAnoHeader read that no block can have, or "".
std::string SW_AnoCountRefused(long long count);

// Whether every coordinate of points is finite.
bool SW_PointsFinite(const TQ_List<TQ_Vec>& points);

// Appends the first of three or more points where the last is not on it in
// plan: the line of a closed drawing goes back to its start.
void SW_CloseLine(TQ_List<TQ_Vec>& points);

// Moves from's points (without copying them) and header into to; from is
// left without points.
void SW_TakeOver(TQ_Polyline& to, TQ_Polyline& from);

// Every polyline block of an nxyz file, or every polyline entity of a DXF
// file with its layer in step in names, appended in file order. Points that
// are not finite are left out (with SW_SkipPointsNotFinite's warning), and so
// is every polyline left without points. 0 when the whole file was read and
// held a polyline with points; otherwise 1 with the status naming the file
// (and the line of a broken block or entity, or the want of memory), and
// nothing appended. A file that cannot be opened gives the status cannotOpen
// followed by the path. Without skipNotFinite such points stay, for a
// caller that breaks its lines there. With closeRings a line drawn closed
// gets its closing vertex (a break line or a ring dam has its last side);
// an outline that closes by itself goes without.
// Readies a DXF text for the readers (TQ_Polyline::PrepareDxfText): warns
// of the entities not read; a broken drawing sets the status (failed, the
// line and why) and answers false.
bool SW_PrepareDxf(const TQ_String& file, std::string& text, bool points, const TQ_String& failed,
                   TQ_Polyline::DxfContent* found = nullptr);
// "drawn in millimetres ($INSUNITS 4): coordinates scaled by 0.001 to
// metres", for a drawing whose unit is not metres; for one that says
// inches, that its numbers are read as metres.
TQ_String SW_DxfUnitText(const TQ_Polyline::DxfContent& content);
// Draws the arcs (bulges) of the LWPOLYLINEs that content found into the
// polylines read from the same drawing, in file order, as chords of at
// most 5 degrees; answers how many arcs were drawn.
int SW_ArcsAsChords(TQ_Polyline& line, const TQ_Polyline::DxfContent& content, size_t& next);
int SW_ReadLineFile(const TQ_String& file, const char* cannotOpen, TQ_List<TQ_Polyline>& lines,
                    TQ_List<TQ_String>& names, bool skipNotFinite = true, bool closeRings = true);

// The signed plan area of the closed outline through points, negative for a
// counter-clockwise outline; 0 below three points.
double SW_PlanArea(const TQ_List<TQ_Vec>& points);

// Writes text as the whole file at path, which it replaces only once all is
// written (a failure leaves what was there). 0, or 1 on failure.
int SW_WriteWholeFile(const TQ_String& path, const std::string& text);

// The tag of a data block: its int length, then its characters. The reader
// answers "" for a length that cannot be read or is beyond any tag.
int SW_WriteBlockTag(TQ_Stream& s, const char* tag);
std::string SW_ReadBlockTag(TQ_Stream& s);

// One block of an annotation file: a name line (kept when longer than 2
// characters), a "count colour" header line, then count "x y" point lines.
struct SW_AnoBlock {
  std::string name;  // "" for a name line of up to 2 characters
  std::string colour;
  long long count = 0;
  bool headerOk = false;  // false: the header line is missing or does not read
  int nameLine = 0, headerLine = 0;
  TQ_Polyline line;
};

// Every block of an annotation file, in order, read through the text reader
// (any line end, a byte-order mark skipped). Blank lines between blocks are
// skipped; a point line that does not read is skipped, and a block whose
// point lines end early (a blank line, the end of the file) is kept as far
// as it goes, each with a warning naming file and line. Names too long for
// an id are cut with a warning. 0, or 1 with the status naming the file
// when it cannot be opened or read or a header gives a count no block can
// have.
int SW_ReadAnoFile(const TQ_String& file, std::vector<SW_AnoBlock>& blocks);

// name, cut to the longest id with a warning naming file and line when it
// is longer.
std::string SW_IdLengthCut(const TQ_String& file, int line, const std::string& name);
