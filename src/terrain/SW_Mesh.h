// SW_Mesh: the terrain mesh (type "DHM"). Vertices, cells of three or four
// vertices (counter-clockwise seen from above), the parameters of Cartesian
// and honeycomb grids, the cell neighbour table, vertex normals and
// break-line segments. Everything that works on terrain holds a pointer to
// one; the solver asks it where every particle is in every step, so the point
// queries are const, allocate nothing and keep no cache: a const SW_Mesh& is
// safe to share between worker threads while the main thread leaves the
// mesh alone.
//
// Sources: SW_Mesh.cpp (construction, clearing, vertices, bounding box),
// SW_Mesh_attributes.cpp (Get and Set ids), SW_Mesh_locate.cpp (point
// location, weights, interpolation), SW_Mesh_connectivity.cpp (neighbour
// tables), SW_Mesh_normals.cpp (cell and vertex normals), SW_Mesh_grids.cpp
// (generated grids), SW_Mesh_data.cpp (the data block), SW_Mesh_contours.cpp
// (contour lines and their files), SW_Mesh_smooth.cpp (smoothing, normals
// from another mesh), SW_Mesh_curvature.cpp (edge flips, curvature),
// SW_Mesh_draw.cpp (the draw pass), SW_Mesh_fields.cpp (derived field
// children, one cell drawn for per-cell fields), SW_Mesh_lines.cpp (line
// queries), SW_Mesh_cover.cpp (grids over another mesh), SW_Mesh_project.cpp
// (projection onto another mesh).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "SW_ContourLines.h"
#include "TQ_Container.h"
#include "TQ_List.h"
#include "TQ_String.h"
#include "TQ_Vec.h"
#include "TQ_Vec2.h"
#include "TQ_VisObj3d.h"

class TQ_Polyline;
class TQ_Triangulation2;
class TQ_Stream;

// ---- terrain files: import, export, no-data (SW_Mesh_import.cpp,
// SW_Mesh_export.cpp, SW_Mesh_nodata.cpp) ----
// The header of an ESRI ASCII grid as read: the lower-left point before the
// half-cell shift of corner registration.
struct SW_GridHeader {
  int64_t ncols = 0;
  int64_t nrows = 0;
  double xll = 0, yll = 0;
  double cellsize = 0;
  double nodata = 0;
  bool hasNodata = false;  // files without the keyword have no no-data value
  bool corner = false;     // "xllcorner" or "yllcorner" seen
};
// The text after the last "." of a file name when it stands after the last
// "/", else "" (compared exactly, case included).
TQ_String sw_FileExtension(const TQ_String& file);
// "e00", "E00", "asc", "ASC", "txt" or "TXT".
bool sw_IsGridExtension(const TQ_String& ext);
// No-data marker of combined tile grids.
constexpr double kSW_TilesNoData = -1.8725e-50;

// Four vertex indices of a cell (the fourth -1 for a triangle), or the four
// neighbour cells of a cell (-1 at the boundary). Face i of a cell joins its
// vertex i and the next one (vertex 0 after the last).
struct IA4 {
  int v[4];
  int& operator[](int i) { return v[i]; }
  int operator[](int i) const { return v[i]; }
  bool operator==(const IA4&) const = default;
};

// ---- line queries (SW_Mesh_lines.cpp) ----
// One crossing of a line with the mesh edge from vertex a to vertex b (the
// exit face of a cell, in the cell's order); a per-vertex value there is
// value[a] + t * (value[b] - value[a]).
struct SW_MeshEdgeIntersection {
  int a;
  int b;
  double t;
};
class SW_Polyline;

// Bucket record of the edge hash of ComputeConnectivity.
struct SW_EdgeEntry {
  int a, b;  // the face's vertices in the cell's own order
  int cell;
  int face;
};

class SW_Mesh : public TQ_VisObj3d {
  TQ_CLASS_WITH_ROWS(SW_Mesh, TQ_VisObj3d)

 public:
  static constexpr double kHoneyCombRowFactor = 0.8660254037844387;  // sqrt(3)/2
  static constexpr const char* kTagV0 = "SW_Mesh:v0";  // grid reals as float32
  static constexpr const char* kTagV1 = "SW_Mesh:v1";

  int _nx;                             // "Nx": cell columns of a regular grid
  int _ny;                             // "Ny": cell rows of a regular grid
  double Length;                       // "Length": trough length of SetToPlane, m
  double Width;                        // "Width": trough width of SetToPlane, m
  double Inclination;                  // "Inclination": trough radius of SetToPlane, m
  int DisplayFaces;                    // "DisplayFaces"
  int SmoothShading;                   // "SmoothShading"
  int DisplayConnectivity;             // "DisplayConnectivity"
  int DisplayNodeLabels;               // "DisplayNodeLabels"
  int DisplayContourLines;             // "DisplayContourLines"
  double ContourLinesMinorStep;        // "ContourLinesMinorStep", m
  double ContourLinesMajorStep;        // "ContourLinesMajorStep", m
  double ContourLinesMinorWidth;       // "ContourLinesMinorWidth"
  double ContourLinesMajorWidth;       // "ContourLinesMajorWidth"
  int ContourLinesLabelled;            // "ContourLinesLabelled"
  double ContourLinesLabelDistance;    // "ContourLinesLabelDistance", m
  TQ_String ContourLinesLabelsFont;    // "ContourLinesLabelsFont"
  int DrawGrid;                        // "DrawGrid"
  double GridSize;                     // "GridSize", m
  double BreakLinesAngle;              // "BreakLinesAngle", degrees
  double Dx;                           // "Dx": grid cell size (honeycomb: point spacing), m
  TQ_Vec2 Xll;                         // "Xll": lower-left corner of a regular grid
  TQ_Vec2 Xor;                         // "Xor": upper-right corner the generators cover
  int ShadeIncl;                       // "ShadeIncl"
  double InclMin;                      // "InclMin", degrees
  double InclMax;                      // "InclMax", degrees
  TQ_String BaseMesh;                  // "BaseMesh": path of the mesh the covers work against
  int SmootherIterations;              // "SmootherIterations"
  int DrawCoarsened;                   // "DrawCoarsened"
  int NumNoDataValueInterpolationIterations;  // "NumNoDataValueInterpolationIterations"
  int _skipData;                       // 1: SaveData writes and LoadData reads nothing
  // The object whose items the vertices are (a particle set), or null. Its
  // other lists follow the vertices one to one, so the commands that
  // replace, add or drop vertices, and deleting the mesh, are refused.
  const TQ_Object* _verticesHeldBy = nullptr;
  TQ_Vec2 XActive;                     // "XActive": probe point of "HActive" and "NActive"
  int _cartesian;                      // "RegularGrid" (read only)
  int _honeyComb;
  double _dy;                          // honeycomb row spacing, Dx * sqrt(3)/2
  TQ_List<TQ_Vec> _x;                  // vertices
  TQ_List<IA4> _lcv;                   // cells
  TQ_List<IA4> _lcc;                   // neighbour cell across each face, -1 boundary
  TQ_List<TQ_List<int>> _lvv;          // neighbour vertices; count 0: rebuild on demand
  TQ_List<TQ_Vec> _vertexNormals;      // area weighted, not unit length
  TQ_List<int> _segments;              // break-line segments, vertex index pairs
  unsigned int _displayList;
  TQ_Vec _normal;                      // sum of the cell area vectors; z: projected area

  SW_Mesh(const TQ_String& id, TQ_Object* parent);
  ~SW_Mesh() override;
  int RefusesDeletion(const TQ_String& action) const override;
  // 1 (message and _execStatus) when the vertices are held by another
  // object, or the mesh is in use by a run or loop (see TQ_Object::Hold):
  // a command must not replace, add or drop them.
  int RefusesVertexChange() const;

  int SaveData(TQ_Stream& stream) const override;
  // Reads a "SW_Mesh:v1" or "SW_Mesh:v0" block. 0 on success; 1 on a
  // malformed or truncated block, with _execStatus set and the mesh as it was.
  int LoadData(TQ_Stream& stream) override;
  // Componentwise min and max of the vertices, widened for copies and
  // clones; 0 without writing for a mesh without vertices.
  int BoundingBox(float* min, float* max) const override;

  // ---- contents ----
  // Empties vertices, cells, neighbours, normals and segments and clears
  // both grid flags; grid parameters, _lvv and attributes stay.
  void Clear();
  // n vertices at the origin and no cells: a plain point store.
  void SetVertexMesh(int n);
  void AddVertex(const TQ_Vec& p);
  // Moves the last vertex into the slot; cells and tables stay untouched.
  void RemoveVertex(int index);
  int NumVertices() const { return _x.count; }
  int NumCells() const { return _lcv.count; }

  // ---- connectivity ----
  // Rebuilds _lcc from _lcv and marks _lvv for rebuilding. Regular grids
  // are filled by their index rules, other meshes by matching edges.
  void ComputeConnectivity();
  // The edge-matching build, whatever the mesh is (kept callable so that
  // the grid fill can be checked against it).
  void ComputeConnectivityByEdges();
  void ComputeLvv();
  void GetNeighborVertices(int vertex, TQ_List<int>& out);

  // ---- normals ----
  // Rebuilds _vertexNormals and _normal from the cells.
  void ComputeVertexNormals();
  TQ_Vec CellNormal(int cell) const;   // area vector: length the area, z the projected area
  TQ_Vec CellCenter(int cell) const;
  TQ_Vec Normal() const;               // sum of all cell area vectors

  // ---- point queries (const, thread-safe, allocation-free) ----
  int NeighborCell(int cell, int face) const { return _lcc.data[cell][face]; }
  int IndexOfCellFaceSeeingPoint(const TQ_Vec2& p, int cell) const;
  // The cell holding p, or -1 (outside, non-finite p, no cells). Grids are
  // indexed directly; irregular meshes walk from start, or from the nearest
  // of 101 cells drawn from a generator seeded by p itself when start < 0
  // (so threads neither share nor disturb any generator state).
  int CellContainingPoint(const TQ_Vec2& p, int start) const;
  // Weights of p in the cell's vertex order (fourth 0 for a triangle);
  // extrapolated outside the cell. A degenerate cell gets equal weights and
  // the mesh warns once.
  void GetWeights(int cell, const TQ_Vec2& p, double w[4]) const;
  // The weights of n points in one cell, each as GetWeights gives it.
  void GetWeights(int cell, const TQ_Vec2* p, int n, double (*w)[4]) const;
  float InterpolatedScalar(int cell, const double w[4], const float* values) const;
  TQ_Vec InterpolatedVector(int cell, const double w[4], const TQ_List<TQ_Vec>& vectors) const;
  // At n points of one cell (their weights w), each as the above gives it.
  void InterpolatedScalars(int cell, const double (*w)[4], int n, const float* values,
                           float* out) const;
  void InterpolatedVectors(int cell, const double (*w)[4], int n, const TQ_List<TQ_Vec>& vectors,
                           TQ_Vec* out) const;
  // Locates a point on the surface that need not lie above its cell; w
  // (may be null) receives the final weights. -1 when the point leaves the
  // mesh or a final weight is negative. normals: each cell's CellNormal,
  // where the caller keeps them (null: formed here).
  int CellContainingPointIterative(const TQ_Vec& p, int start, double* w,
                                   const TQ_Vec* normals = nullptr) const;
  // Whether the queries treat the mesh as a Cartesian grid. A caller with
  // many points of a mesh that does not change meanwhile asks once and
  // passes the answer to these overloads, which then do not ask again at
  // each point; the answers are those of the queries above.
  bool IsGrid() const;
  void GetWeights(int cell, const TQ_Vec2& p, double w[4], bool grid) const;
  int CellContainingPointIterative(const TQ_Vec& p, int start, double* w, const TQ_Vec* normals,
                                   bool grid) const;
  void ProjectOntoCell(TQ_Vec& p, int cell) const;
  int Project(TQ_Vec& p, int start) const;
  // Uses the program's generator (two draws): main thread only.
  TQ_Vec RandomPointInCell(int cell) const;
  int IndexOfExitFaceAlongLine(int cell, const TQ_Vec2& a, const TQ_Vec2& b) const;

  // ---- generated grids (the value is not used) ----
  void SetToCartesianGrid(const TQ_String& unused);
  void SetToHoneyCombGrid(const TQ_String& unused);
  void SetToPlane(const TQ_String& unused);

  // ---- terrain files (SW_Mesh_import.cpp, SW_Mesh_export.cpp, SW_Mesh_nodata.cpp) ----
  // Reads a terrain file chosen by its extension; reduction is the number
  // of 2 x 2 halvings of a grid. Failures leave a message, _execStatus and
  // the mesh as it was.
  void Import(const TQ_String& file, int reduction);
  void LoadE00(const TQ_String& file, int reduction);
  // The grid reader on an open file of size bytes (the bound of every count
  // in the header; -1 for a stream of unknown size); 0 on success, else 1
  // with the status set.
  int LoadE00(std::FILE* file, int64_t size, int reduction);
  // Header only: the lower-left and upper-right node (no corner shift) and
  // the cell size; 1 when the header is valid, else 0 with outputs untouched.
  static int GetGridParameters(const TQ_String& file, TQ_Vec2& ll, TQ_Vec2& ur, double& ds);
  // The same, and whether the lower-left point is a cell corner (the first
  // node then lies half a cell further in).
  static int GetGridParameters(const TQ_String& file, TQ_Vec2& ll, TQ_Vec2& ur, double& ds,
                               bool& corner);
  // One Cartesian grid from the grid files of a "%TQ_SEP%" list.
  void LoadTiles(const TQ_String& list);
  // Writes "xyz" points or an ESRI ASCII grid, chosen by the extension.
  void Export(const TQ_String& file);
  void RemoveNoDataAreas(double nodata);
  void InterpolateNoDataValuesMultigrid(double nodata);
  // One level of the fill; false when the list has the wrong length or the
  // grid holds no defined value.
  bool InterpolateNoDataValuesMultigrid(int nx, int ny, TQ_List<double>& values, double nodata);
  void InterpolateNoDataValues(int sweeps, double nodata);

  // ---- points, triangle files and break lines (SW_Mesh_triangulate.cpp,
  // SW_Mesh_import_points.cpp, SW_Mesh_breaklines.cpp) ----
  // Replaces the cells by the plane Delaunay triangulation of the vertices
  // (insertion order shuffled with the seed 333) and rebuilds _lcc; vertices,
  // segments and normals stay. A repeated or non-finite point belongs to no cell.
  void TriangulatePoints();
  // Points of an xyz file (three numbers at the start of a line, "," as a
  // blank), resp. the POINT entities of a DXF drawing, triangulated. A file
  // that cannot be read (or an xyz file without a point) leaves the mesh as
  // it was, with a status.
  void LoadXyz(const TQ_String& file);
  void LoadDxfPoints(const TQ_String& file);
  // A tbp triangle mesh: box, vertex count, vertices, triangle count,
  // triangles (vertex numbers from 1 and one ignored number); clockwise and
  // flat triangles are dropped. A malformed file, or counts and vertex
  // numbers the file cannot hold, leave the mesh as it was, with a status.
  void LoadTbp(const TQ_String& file);
  // The tbp reader on an open file of size bytes (-1 when unknown); 0 on
  // success, else 1.
  int LoadTbp(std::FILE* file, int64_t size, const TQ_String& name);
  // Triangulates the vertices (keep 1: those present and the polylines'
  // points; keep 0: the polylines' points alone) with every polyline
  // segment, and those of _segments with keep 1, recovered as mesh edges.
  void LoadPolylines(const TQ_List<TQ_Polyline>& polylines, int keep);
  // "InsertBreakLines": the polylines of an nxyz or DXF file.
  void InsertBreakLines(const TQ_String& file);
  // "InsertBreakLine": the vertices of the polyline object at path.
  void InsertBreakLine(const TQ_String& path);

  // ---- attribute answers ----
  TQ_String MeshNamesList() const;

  // ---- contour lines, smoothing, curvature, draw pass ----
  std::unique_ptr<SW_ContourLines> _contourLines;  // lines of the vertex heights; null: none yet
  std::unique_ptr<SW_Mesh> _coarseMesh;            // display copy of the draw pass, made once

  static constexpr int kMaxContourLevels = 10000;
  // 1 when level < value of the face's first corner and not of its second.
  int HasContourLineEntranceFace(int cell, int face, const float* values, float level) const;
  // The face a line entered through entry leaves by (quads: the centre
  // value decides saddles), or -1.
  int IndexOfContourLineExitFace(int cell, int entry, const float* values, float level) const;
  // Appends the line's points inside the cell (the entry crossing first when
  // points is empty); false when the cell has no exit face.
  bool AppendContourLine(int cell, int entry, const float* values, float level, int& exit,
                         TQ_List<TQ_Vec>& points) const;
  // Levels first + j * range / n of the mesh's rule for values of n
  // vertices; 1 (with a message) for a step that is not a positive number.
  // More than kMaxContourLevels levels are capped, evenly spaced, with a warning.
  static int ContourLevels(const float* values, int n, double step, TQ_List<double>& levels);
  // Replaces _contourLines by the lines of the vertex heights. 1 when the
  // step is refused (no set then, _execStatus set).
  int ComputeContourLines();
  // "ExportContourLines": nxyz for the extension "nxyz", else DXF.
  void ExportContourLines(const TQ_String& fileName);
  // The text after the last "." when no "/" follows it, else "".
  static TQ_String ContourFileExtension(const TQ_String& name);

  void InterpolateNormalsFrom(const SW_Mesh& source);
  void InterpolateNormalsFrom(const TQ_String& unused);  // source: BaseMesh
  // Each pass moves every vector to the mean of the cell means around its
  // vertex; vertices in no cell keep theirs. 1 when the list does not hold
  // one vector per vertex (nothing changes then).
  int SmoothVectorsAtVertices(TQ_List<TQ_Vec>& vectors, int passes) const;
  void SmoothVertexNormals(int passes);
  void SmoothVertexNormals(const TQ_String& unused);  // passes: SmootherIterations
  void Smooth(int passes);
  void Smooth(const TQ_String& unused);  // passes: SmootherIterations

  double TotalCurvature(int cell, int face) const;
  int HasFlipableEdge(int cell, int face) const;
  int FlipEdge(int cell, int face);
  int MinimizeCurvature();                      // one pass; the flips kept
  void MinimizeCurvature(const TQ_String& unused);  // passes while they keep fewer flips
  int NextFace(int& cell, int& face) const;
  TQ_Vec FaceNormal(int cell, int face) const;
  // Values of the derived fields (the field children come with the field
  // classes): per cell the largest 2 sin(half the angle between cell and
  // unit vertex normal) / distance of the vertex from the centre; per vertex
  // the unit normal. Missing or stale vertex normals are computed first.
  void CurvatureValues(TQ_List<float>& out);
  void UnitVertexNormals(TQ_List<TQ_Vec>& out);

  // ---- derived field children (SW_Mesh_fields.cpp) ----
  // The field classes live above the terrain; the scene library hands the
  // mesh their makers here, one row per child id ("curvature", "normals").
  // A row's create gets the child's id and this mesh and returns the filled
  // field, not yet added. Empty in a program without field classes.
  static std::span<const TQ_ComponentType> _derivedFieldTypes;
  // Replace the child of that id by a freshly computed one; the value is
  // not used. Without field classes: a status, nothing changes.
  void CreateCurvatureField(const TQ_String& unused);
  void CreateNormalsField(const TQ_String& unused);
  // Delete the child; nothing without one.
  void RemoveCurvatureField(const TQ_String& unused);
  void RemoveNormalsField(const TQ_String& unused);
  // One cell as a polygon lifted by offset along its unit normal.
  void DrawCell(int cell, float offset) const;

  void Update() override;

  // ---- line queries (SW_Mesh_lines.cpp) ----
  // A segment that starts outside the mesh gives nothing; otherwise the
  // walk goes cell by cell through _lcc until the cell holding b or the
  // boundary, at most NumCells + 1 cells. Nothing is emptied first.
  // Appends the cells passed and, when points is given, the point where the
  // segment leaves each (one fewer than cells when b lies on the mesh).
  void GetCellsAlongLine(const TQ_Vec2& a, const TQ_Vec2& b, TQ_List<int>& cells,
                         TQ_List<TQ_Vec2>* points) const;
  // Appends one record per edge crossed, in order.
  void GetMeshEdgeIntersectionsAlongLine(const TQ_Vec2& a, const TQ_Vec2& b,
                                         TQ_List<SW_MeshEdgeIntersection>& out) const;
  // The line query for each segment of the polyline (x and y only).
  void GetMeshEdgeIntersectionsAlongPolyline(const SW_Polyline& line,
                                             TQ_List<SW_MeshEdgeIntersection>& out) const;
  mutable std::atomic<int> _lineWalkWarned{0};  // a line walk was cut short (warned once)
  // ---- holders of plain pointers to the mesh (SW_Mesh_holders.cpp) ----
  // Objects outside the mesh's subtree that keep a pointer to it (a
  // simulation with its fields and particles) register a release function;
  // the mesh calls it as it is destroyed, so no such pointer outlives it.
  // The mesh passed to release is only an identity: it is being destroyed.
  using ReleaseFn = void (*)(void* holder, const SW_Mesh* mesh);
  void AddHolder(void* holder, ReleaseFn release) const;  // once per holder
  void RemoveHolder(void* holder) const;
  struct Holders {
    struct Entry {
      void* holder;
      ReleaseFn release;
    };
    const SW_Mesh* mesh = nullptr;
    TQ_List<Entry> entries;
    ~Holders();  // calls every release function
  };
  mutable Holders _holders;  // last member: its destructor runs first
  // ---- end holders ----

  // ---- covers and projection (SW_Mesh_cover.cpp, SW_Mesh_project.cpp) ----
  // Height of the vertices that fall outside the base surface until they
  // are filled or removed.
  static constexpr double kProjectionNoData = -1.2345e30;
  // A grid over the plane extent of the mesh named by BaseMesh (computed in
  // double from its vertices), projected onto it. A BaseMesh that names no
  // other mesh, or a base without cells, is refused with a message and a
  // status and the mesh stays as it was.
  void CoverWithCartesianGrid(const TQ_String& unused);
  void CoverWithHoneyCombGrid(const TQ_String& unused);
  // Drops every vertex onto the base surface; vertices outside it are
  // filled (Cartesian grid with NumNoDataValueInterpolationIterations not 0)
  // or removed with their cells. Contour lines and the coarse copy go, and
  // every component is told to project itself too. When no vertex lies on
  // the base the mesh stays as it was (message and status).
  void ProjectOnto(const SW_Mesh* base);  // not null, not this mesh
  void ProjectOnto(const TQ_String& unused);  // base: BaseMesh
  // The cell holding p, or -1, where a Cartesian grid counts its closed
  // extent within a few ulps on every side (CellContainingPoint puts a
  // point up to a cell left of or below the grid into its first column or
  // row). Other meshes answer as CellContainingPoint.
  int locateClosed(const TQ_Vec2& p, int start) const;
  // The edge crossings of the parts of a-b over the mesh, with the border
  // crossings where it comes on and goes off.
  void sampleAcrossBorder(const TQ_Vec2& a, const TQ_Vec2& b,
                          TQ_List<SW_MeshEdgeIntersection>& out) const;
  // The mesh BaseMesh names, with its neighbour table ready; null with a
  // message and a status when it names nothing, this mesh or no mesh.
  SW_Mesh* resolveBaseMesh(const char* command);

 private:
  // Warn-once flags of the point queries (the only state they touch).
  mutable std::atomic<int> _degenerateWarned;  // a degenerate cell got equal weights
  mutable std::atomic<int> _walkWarned;        // a walk ran out of steps

  // Walk budget: every cell once, plus one.
  int walk(const TQ_Vec2& p, int start) const;
  int randomStart(const TQ_Vec2& p) const;
  // One of the faces from first on that see p, drawn with state.
  int randomFaceSeeingPoint(const TQ_Vec2& p, int cell, int first, uint64_t& state) const;
  // 1: a Cartesian grid whose Nx and Ny give its cells, 2: such a honeycomb
  // grid, 0: locate as an irregular mesh.
  int gridLayout() const;
  // GetWeights of the Cartesian grid cell in column i and row j.
  void gridWeights(int i, int j, const TQ_Vec2& p, double w[4]) const;
  // CellContainingPointIterative of a Cartesian grid: the column and row
  // each location finds go on to the weights.
  int gridCellContainingPointIterative(const TQ_Vec& p, double* w, const TQ_Vec* normals) const;
  // CellContainingPointIterative of a mesh that is not a Cartesian grid.
  int locateIterative(const TQ_Vec& p, int start, double* w, const TQ_Vec* normals) const;
  // GetWeights of a cell that is not a Cartesian grid cell.
  void getWeightsOfCell(int cell, const TQ_Vec2& p, double w[4]) const;
  // CellContainingPoint of a mesh that is not a Cartesian grid.
  int locateCell(const TQ_Vec2& p, int start) const;
  // The grid index of a coordinate f in cell units (integer part, truncated
  // toward zero as the grid rule has it); -1 beyond the grid or for NaN. The
  // far edge (east, north) belongs to the last column or row, as the near
  // edge belongs to the first, within rounding of the coordinates: a point
  // on the outer edge is on the mesh for every query alike. The range test
  // comes first so that no huge or non-finite value is converted.
  static int gridIndex(double f, int n) {
    const double last = static_cast<double>(n);
    if (!(f > -1.0 && f <= last + 1e-9 * (last + 1))) return -1;
    const int i = static_cast<int>(f);
    return i < n ? i : n - 1;
  }
  // Fills _lcv of a regular grid of _nx by _ny from the index rules.
  void fillGridCells();
  void fillGridNeighbors();
  void cellsChanged();
  // Builds cells, grid flag, no-data step, neighbours and normals of a
  // grid of _nx by _ny cells whose vertices are in _x.
  // The cells of the grid's columns first .. last - 1.
  void fillGridCellColumns(int first, int last);
  // Makes x (taken over) the mesh's grid of nx by ny cells; 1 with the mesh
  // as it was when the memory does not suffice.
  int finishRasterGrid(TQ_List<TQ_Vec>& x, int nx, int ny, double ds, const TQ_Vec2& ll,
                       const TQ_Vec2& ur, double nodata, bool hasNodata);
  // The point, triangle, polyline and drawing branches of Import; false for
  // an extension none of them reads.
  bool importPointsOrLines(const TQ_String& file, const TQ_String& ext);
  // What a drawing's lines add to the ground of its points (the hull of
  // the points widened to the line points outside it), "" when nothing.
  static TQ_String linesPastPoints(const TQ_List<TQ_Vec>& points,
                                   const TQ_List<TQ_Polyline>& polylines);
  // Replaces the mesh by the points read from file, triangulated.
  void takePoints(TQ_List<TQ_Vec>& points, const TQ_String& file);
  // Cells from the real triangles of tri in its list order: counter-
  // clockwise ones kept, the others counted (the answer); vertexOf(t, j)
  // is the vertex number of corner j of t.
  template <class VertexOf>
  int cellsFromTriangles(const TQ_Triangulation2& tri, VertexOf vertexOf);
  // The plane Delaunay cells of x into cells, the mesh untouched. 0, or 1
  // (message and status naming what and why) when they make no terrain: no
  // cell, or fewer than half of the points kept.
  int planeCells(const TQ_List<TQ_Vec>& x, TQ_List<IA4>& cells, const TQ_String& what);
  // The mesh becomes the triangulation of x and the polylines' points with
  // segments and the polylines' segments recovered as edges; when that makes
  // no terrain the mesh stays as it was (message and status naming what).
  // withinCells: only cells over the mesh's present cells are kept, so that
  // no-data holes and notches of the outline stay as they are.
  void takeLines(TQ_List<TQ_Vec>& x, TQ_List<int>& segments,
                 const TQ_List<TQ_Polyline>& polylines, const TQ_String& what,
                 bool withinCells = false);
  // Cuts the polylines where they cross the mesh's border (a no-data hole
  // too), keeping their parts over the cells, and warns how much was cut
  // off; true without cells. false with a message and status when no part
  // lies on the mesh.
  bool linesInsideMesh(TQ_List<TQ_Polyline>& polylines, const TQ_String& what);
  // Reads the annotation companion of an import into a polyline set of the
  // workspace's "Polylines" and projects it onto this mesh.
  void importAnnotations(const TQ_String& file);
};

// The per-particle queries of the solver, inline: its phases call them
// several times per particle and step.
inline int SW_Mesh::gridLayout() const {
  // "Nx" and "Ny" are also plain attributes: once they no longer describe
  // the cells, the mesh is located like any other, so that no index can
  // leave the cell list.
  const int64_t cells = static_cast<int64_t>(_nx) * _ny;
  if (_cartesian && cells == _lcv.count && _nx > 0) return 1;
  if (_honeyComb && 2 * cells == _lcv.count && _nx > 0) return 2;
  return 0;
}

inline int SW_Mesh::CellContainingPoint(const TQ_Vec2& p, int start) const {
  if (gridLayout() != 1) return locateCell(p, start);
  const int c = gridIndex((p.x - Xll.x) / Dx, _nx);
  const int r = gridIndex((p.y - Xll.y) / Dx, _ny);
  if (c < 0 || r < 0) return -1;
  return r + c * _ny;
}

inline bool SW_Mesh::IsGrid() const { return gridLayout() == 1; }

inline int SW_Mesh::CellContainingPointIterative(const TQ_Vec& p, int start, double* w,
                                                 const TQ_Vec* normals) const {
  return CellContainingPointIterative(p, start, w, normals, IsGrid());
}

inline int SW_Mesh::CellContainingPointIterative(const TQ_Vec& p, int start, double* w,
                                                 const TQ_Vec* normals, bool grid) const {
  if (grid) return gridCellContainingPointIterative(p, w, normals);
  return locateIterative(p, start, w, normals);
}

inline TQ_Vec SW_Mesh::CellNormal(int cell) const {
  const IA4& c = _lcv.data[cell];
  const TQ_Vec& a = _x.data[c[0]];
  const TQ_Vec& b = _x.data[c[1]];
  const TQ_Vec& d = _x.data[c[2]];
  if (c[3] < 0) return (b - a).Cross(d - a) * 0.5;
  return (d - a).Cross(_x.data[c[3]] - b) * 0.5;
}

inline void SW_Mesh::GetWeights(int cell, const TQ_Vec2& p, double w[4]) const {
  GetWeights(cell, p, w, IsGrid());
}

inline void SW_Mesh::GetWeights(int cell, const TQ_Vec2& p, double w[4], bool grid) const {
  if (!grid) {
    getWeightsOfCell(cell, p, w);
    return;
  }
  gridWeights(cell / _ny, cell % _ny, p, w);
}

inline void SW_Mesh::GetWeights(int cell, const TQ_Vec2* p, int n, double (*w)[4]) const {
  if (gridLayout() != 1) {
    for (int k = 0; k < n; k++) getWeightsOfCell(cell, p[k], w[k]);
    return;
  }
  const int i = cell / _ny, j = cell % _ny;
  for (int k = 0; k < n; k++) gridWeights(i, j, p[k], w[k]);
}

inline void SW_Mesh::gridWeights(int i, int j, const TQ_Vec2& p, double w[4]) const {
#if defined(__SSE2__)
  // s and t side by side: each lane does the operations the lines below
  // do, so the weights are the same bits in fewer instructions (every
  // particle is weighed several times a step).
  const __m128d dx = _mm_set1_pd(Dx);
  const __m128d origin = _mm_add_pd(_mm_mul_pd(_mm_set_pd(j, i), dx), _mm_loadu_pd(&Xll.x));
  const __m128d st = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(&p.x), origin), dx);
  const __m128d rest = _mm_sub_pd(_mm_set1_pd(1.0), st);  // 1 - s, 1 - t
  _mm_storeu_pd(w, _mm_mul_pd(_mm_unpacklo_pd(rest, st), _mm_unpackhi_pd(rest, rest)));
  _mm_storeu_pd(w + 2, _mm_mul_pd(_mm_unpacklo_pd(st, rest), _mm_unpackhi_pd(st, st)));
#else
  const double s = (p.x - (i * Dx + Xll.x)) / Dx;
  const double t = (p.y - (j * Dx + Xll.y)) / Dx;
  w[0] = (1 - s) * (1 - t);
  w[1] = s * (1 - t);
  w[2] = s * t;
  w[3] = (1 - s) * t;
#endif
}

// Both sum from the last corner to the first, written out: the solver's
// passes call them several times per particle.
inline float SW_Mesh::InterpolatedScalar(int cell, const double w[4], const float* values) const {
  const IA4& c = _lcv.data[cell];
  float sum = 0;
  if (c.v[3] >= 0) sum = static_cast<float>(static_cast<double>(values[c.v[3]]) * w[3] + sum);
  sum = static_cast<float>(static_cast<double>(values[c.v[2]]) * w[2] + sum);
  sum = static_cast<float>(static_cast<double>(values[c.v[1]]) * w[1] + sum);
  sum = static_cast<float>(static_cast<double>(values[c.v[0]]) * w[0] + sum);
  return sum;
}

inline TQ_Vec SW_Mesh::InterpolatedVector(int cell, const double w[4],
                                          const TQ_List<TQ_Vec>& vectors) const {
  const IA4& c = _lcv.data[cell];
  const TQ_Vec* v = vectors.data;
  TQ_Vec sum;
  if (c.v[3] >= 0) sum += v[c.v[3]] * w[3];
  sum += v[c.v[2]] * w[2];
  sum += v[c.v[1]] * w[1];
  sum += v[c.v[0]] * w[0];
  return sum;
}

inline void SW_Mesh::InterpolatedScalars(int cell, const double (*w)[4], int n,
                                         const float* values, float* out) const {
  const IA4& c = _lcv.data[cell];
  const bool quad = c.v[3] >= 0;
  const double a = values[c.v[0]], b = values[c.v[1]], d = values[c.v[2]];
  const double e = quad ? static_cast<double>(values[c.v[3]]) : 0.0;
  for (int k = 0; k < n; k++) {
    float sum = 0;
    if (quad) sum = static_cast<float>(e * w[k][3] + sum);
    sum = static_cast<float>(d * w[k][2] + sum);
    sum = static_cast<float>(b * w[k][1] + sum);
    out[k] = static_cast<float>(a * w[k][0] + sum);
  }
}

inline void SW_Mesh::InterpolatedVectors(int cell, const double (*w)[4], int n,
                                         const TQ_List<TQ_Vec>& vectors, TQ_Vec* out) const {
  const IA4& c = _lcv.data[cell];
  const bool quad = c.v[3] >= 0;
  const TQ_Vec a = vectors.data[c.v[0]], b = vectors.data[c.v[1]], d = vectors.data[c.v[2]];
  const TQ_Vec e = quad ? vectors.data[c.v[3]] : TQ_Vec();
  for (int k = 0; k < n; k++) {
    TQ_Vec sum;
    if (quad) sum += e * w[k][3];
    sum += d * w[k][2];
    sum += b * w[k][1];
    sum += a * w[k][0];
    out[k] = sum;
  }
}
