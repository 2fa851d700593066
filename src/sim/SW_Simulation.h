// SW_Simulation: one avalanche simulation (type "ShallowWaterSimulation").
// It holds the scenario's settings as attributes, references the scene
// objects it uses through six groups, owns its result fields and particle
// set, and points at the terrain mesh it runs on.
//
// Sources: SW_Simulation.cpp (members, children, ids, option lists and
// visibility answers), SW_Simulation_friction.cpp (friction type, inline
// formula, rheology scripts, earth-pressure coefficients),
// SW_Simulation_mesh.cpp (the simulation mesh and what follows it when it
// goes), SW_Simulation_setup.cpp (the release set-up and mass getters),
// SW_Simulation_cells.cpp (entrainment, resistance and wall maps per cell),
// SW_Simulation_fields.cpp (result fields from the particles),
// SW_Simulation_step.cpp (the per-step data the solver phases read),
// SW_Simulation_update.cpp (the update pass), SW_Simulation_deposition.cpp
// (deposition error and run log).
#pragma once

#include <cmath>
#include <functional>
#include <iosfwd>
#include <vector>

#include "SW_InitialCondition.h"
#include "SW_NeighbourGrid.h"
#include "SW_SimulationPhases.h"
#include "SW_StepData.h"
#include "SW_VertexRanges.h"
#include "TQ_List.h"
#include "TQ_Object.h"
#include "TQ_String.h"
#include "TQ_Vec.h"

class SW_InitialCondition;
class SW_Mesh;
class SW_Particles;
class SW_ResistanceArea;
class SW_ScalarField;
class SW_VectorField;
class SW_WallLine;
class TQ_Group;
class TQ_WorkerPool;
struct Namespace;
struct SW_PhaseFields;
struct Symbol;

class SW_Simulation : public TQ_Object {
  TQ_CLASS_WITH_ROWS(SW_Simulation, TQ_Object)

 public:
  static TQ_Vec gravAcc;           // (0, 0, -9.81) m/s2
  static const double velMagMin;   // 1e-6 m/s
  static const double depMin;      // 1e-6 m
  // Class-wide, shared by all simulations of the process; 1 until computed.
  static float _earthPressureCoefficients[6];

  TQ_String PsaMesh;
  TQ_String _frictionType;  // "FrictionType": a built-in law or a rheology script name
  double InternalFrictionAngle;       // degrees
  double BedFrictionAngle;            // degrees
  double DynamicFrictionCoefficient;
  Namespace* _formulaNameSpace;       // inline formula and rheology script; own
  Symbol* _shearFunc;                 // inline formula "shear"
  TQ_String _bottomShearStressFormula;  // "BottomShearStressFormula": body text
  TQ_String _rheologyFile;            // path of the last rheology script loaded
  // Of the bytes of the script the friction type last read, loaded or not:
  // a run calls what was read then (or, where it failed, no script),
  // whatever the file holds since.
  unsigned long long _rheologyDigest = 0;
  bool _rheologyRead = false;
  // "FormulaParameters" given while the named script is not loaded (missing
  // or broken): kept so that saving the project does not drop them.
  TQ_String _keptFormulaParameters;
  Symbol* _tauFunc;
  Symbol* _kuFunc;                    // looked up, never called
  Symbol* _kvFunc;                    // looked up, never called
  Symbol* _getParFunc;
  Symbol* _setParFunc;
  Symbol* _entrainmentEnergyLossFunc;
  double Density;                     // kg/m3
  TQ_String ReleaseDHM;
  double ReleaseDHMDensity;           // kg/m3
  double _releaseTemperature;         // deg C of released snow
  TQ_String EntrainmentDHM;
  double EntrainmentDHMDensity;       // kg/m3
  double GlobalEntrainmentAreaWeight; // kg/m2
  double GlobalEntrainmentMinZ;       // m
  double GlobalEntrainmentTemperature;          // deg C
  double GlobalEntrainmentTemperatureGradient;  // deg C per m
  double EntrainmentShearResistance;
  double EntrainmentDeformationResistance;
  double EntrainmentErosionEnergy;    // J/kg
  double SubgridMixingFactor;
  double RestitutionCoefficient;
  double CurvatureReductionFactor;
  int SphMode;
  TQ_String InteractionTypeWithFluidAbove;
  // Powder-snow settings: stored only (no powder-snow solver in this build).
  double ParticlesMinFroudeSaltation;
  double ParticlesSuspensionCoeff;
  double ParticlesDiameter;
  double ParticlesMaterialDensity;
  double ParticlesDragCoefficient;
  double ParticlesRestitutionCoefficient;
  double DfaTurbulenceFactor;
  int TurbulenceReactionMode;
  double ParticlesReflexionAngle;
  double ParticlesReflexionMinimalVelocity;
  double PsaMinRoughness;
  double PsaRoughnessVibrationConst;
  double PsaRoughnessSuspensionConst;
  int PsaDirectEntrainment;
  double ParcelMass;
  double ParticlesTimeStep;           // s
  double EndTime;                     // s
  double DeltaT;                      // s
  double DeltaOut;                    // s
  TQ_String Remark;
  TQ_String CleanupBehavior;
  TQ_String MassPerParticleDeterminationMethod;
  double MassPerParticle;             // kg
  double NumParticlesPerCell;
  int NumParticles;
  double DeltaDepthPerParticle;       // m
  int PsaNumMPI;
  double Dx;
  int Honeycomb;
  int AnimationWriteImageFiles;
  int AnimationStepIncrement;
  double AnimationStepDelay;          // s
  double PeakKineticEnergy;           // J
  TQ_String AdditionalPSASolverArgs;
  SW_Mesh* _mesh;                     // not owned; dropped when the mesh is destroyed
  TQ_String _meshId;                  // the id last accepted by "Mesh"
  double CurrentTime;                 // s
  TQ_String CurrentTimeStep;
  TQ_Group* _releaseAreas;
  TQ_Group* _entrainmentAreas;
  TQ_Group* _secondaryReleaseAreas;
  TQ_Group* _resistanceAreas;
  TQ_Group* _wallLines;
  TQ_Group* _sourceLines;
  SW_ScalarField* _flowDepth;
  SW_VectorField* _velocity;
  SW_Particles* _particles;
  SW_ScalarField* _dynamicPeakPressure;
  SW_ScalarField* _peakForcePerWidth;
  SW_ScalarField* _peakTorquePerWidth;
  SW_ScalarField* _peakFlowDepth;
  SW_ScalarField* _frontArrivalTime;
  SW_ScalarField* _entrainmentMass;
  SW_ScalarField* _entrainmentEnth;
  SW_ScalarField* _bottomPressure;    // own, not a component
  TQ_List<SW_ResistanceArea*> _cellResistanceAreas;  // per mesh cell, null where none
  TQ_String _loadedProjectDir;
  // Status word and progress line of a simulation without a project
  // directory; the first save writes them with its held state.
  TQ_String _statusHere;
  TQ_String _infoHere;
  // Where this process wrote the simulation's status ("" when nowhere).
  TQ_String _runDirHere;
  // Whether the run files in the project directory belong to another
  // project: this simulation was neither loaded from nor saved to it, nor
  // run there by this process. Such files are read as none.
  int RunFilesOfAnotherProject() const;
  // The first save of a simulation run without a project directory: its
  // held state as a stored time step and its status. 0, or 1 with a message
  // when the state cannot be written.
  int SaveResultsHeldHere();
  // A fresh run of a simulation whose directory holds stored steps writes
  // its steps here, beside them, and puts them in their place when it ends;
  // "" otherwise. A run killed meanwhile leaves the stored steps whole.
  TQ_String _stageDir;
  // The log of a process started for a run over stored steps, written
  // beside the log it replaces at the run's end; "" when none.
  static TQ_String _stagedLog;
  static TQ_String _stagedLogTarget;
  // Set in a process started to run a finished run again (-redo): a new run
  // that stops short of its end leaves the finished one in place.
  static int _redoStart;
  // The directory beside the stored steps of dir that a new run writes into.
  static TQ_String StageDirOf(const TQ_String& dir);
  // The log of a new run that did not take the stored run's place is kept
  // beside that run under this name; the staged log begins with the line
  // StagedLogHeading gives, which names when the run started.
  static const char* const kUnplacedRunLog;
  static TQ_String StagedLogHeading();
  // At the end of a process whose new run never took the stored run's
  // place (refused at its set-up, say): gives the stored run back at once,
  // its log kept beside it.
  static void SettleStagedLog();
  // Before a fresh run saves its settings: a run over stored steps keeps
  // the earlier run (settings, status, steps) in a stage until it ends; a
  // first run stores its settings with its steps. 1 (with a message and
  // _execStatus) when the run must not begin.
  int BeginRun();
  // Before a start in another process saves the new settings: a start over
  // stored steps keeps the earlier run in a stage whose lock the started
  // process inherits and takes on, so that a kill of it before or during
  // its run gives the earlier run back with its settings. 1 (with a message
  // and _execStatus) when the start must not go on.
  int KeepRunForStart();
  // Ends a run with its status word and progress line (info "" keeps the
  // line): a run over stored steps takes the earlier run's place in one
  // commit, or leaves it (a finished run given up for one that stopped short
  // under -redo or a terminating signal). 1 (with a message and
  // _execStatus) when the new run could not be put in place.
  int EndRun(const TQ_String& word, const TQ_String& info);
  // Stores the settings of a run in the project directory with its steps
  // (a run over stored steps has them in its stage already).
  void StoreRunSettings();
  // Gives the earlier run back when a run over stored steps ends before
  // its loop.
  void DropRun();
  // The first word of the status file in dir, as written ("" when none).
  static TQ_String StatusWordIn(const TQ_String& dir);
  // The status word of the run a new run (live or killed) is to replace, or "".
  TQ_String ReplacedRunStatus() const;
  // The settings of the simulation as a save writes them, without what a
  // run or a load changes; the same taken out of saved attribute text.
  TQ_String SettingsText() const;
  static TQ_String SettingsOfText(const TQ_String& attributeText);
  // The inputs a run reads outside its own settings, as lines to store with
  // them: each area and line of its groups (the settings it reads and a
  // digest of its data), its terrain and depth rasters (digests; the
  // terrain's heights and normals too, which only a loaded mesh tells).
  // storing adds the digest of an unchanged data file that holds an older
  // form of the block than a save writes. The same read from the saved
  // files of the simulation directory dir.
  TQ_String RunInputsText(int storing = 0) const;
  static TQ_String SavedRunInputsText(const TQ_String& dir);
  // What a run stores: the settings, then the inputs.
  TQ_String RunSettingsText() const;
  // Whether the settings or inputs differ from those its stored run was
  // made with (0 when no run stored them; the settings alone for a run
  // that stored no inputs); the same for the saved files in dir.
  int SettingsChangedSinceRun() const;
  static int SavedSettingsChangedSinceRun(const TQ_String& dir);
  // What shapes the body of the wall line as a run's start updated it on
  // the mesh: its plan vertices, the crown height and flank slope each
  // vertex takes (as a save stores them, so the same after a reload, and
  // however the lists were spelled) and the line joined past its ends, in
  // one number. Names and annotations are not part of it.
  static unsigned long long WallBodyDigest(const SW_WallLine& wall);
  // Before a continuation meets its walls: _stepWalls in this build's
  // digests. A step that names no walls (an older build's, or a run's
  // without walls) takes those the stored run's inputs hold as they are
  // now, unless a step of the run names its own.
  void ReadStepWalls();
  // Why held snow may not stay under wall, one not in _stepWalls, as the
  // refusal says it.
  TQ_String WallNotSteppedWhy(const SW_WallLine& wall) const;
  // A finished run whose settings or inputs changed since: which ones, from
  // what to what ("" when none changed or nothing can be told).
  TQ_String SettingsChangeNote() const;
  // The lines the status info adds about the stored run: settings changed
  // since it was made, a new run that did not take its place.
  TQ_String StoredRunNotes() const;
  // Removes what killed runs left in the project directory (a new run's
  // stage, temporary step and status files) that no live process holds;
  // running: this process holds the run lock.
  void RemoveRunLeftovers(int running);
  TQ_String _psaRestartFiles;

  SW_Simulation(const TQ_String& id, TQ_Object* parent);
  ~SW_Simulation() override;

  // Bytes a run holds for each particle while it steps: the set with its
  // work lists, the start of the step kept to go back to, the step's
  // start as its first sub-step found it, the field weights and the sites.
  static long long RunBytesPerParticle();

  // ---- option lists and visibility answers ----
  static TQ_String FrictionTypeOptions();
  static TQ_String MassPerParticleDeterminationMethods();
  static TQ_String CleanupBehaviorOptions();
  static TQ_String DeleteTimestepsOptions();
  static TQ_String InteractionTypeWithFluidAboveOptions();
  TQ_String ReleaseDHM_Options() const;
  TQ_String GetMeshNamesList() const;
  TQ_String GetPsaMeshNamesList() const;
  const char* FrictionAngleVisibility() const;
  const char* DynamicFrictionCoefficientVis() const;
  const char* EarthPressureCoefficientsVis() const;
  const char* FormulaParametersVis() const;
  const char* MassPerParticleVisibility() const;
  const char* NumParticlesPerCellVisibility() const;
  const char* NumParticlesVisibility() const;
  const char* DeltaDepthPerParticleVisibility() const;
  const char* PsaMeshVis() const;
  TQ_String DepositionEvaluationOptions() const;

  // ---- friction (SW_Simulation_friction.cpp) ----
  // Stores the name; a name that is no built-in law loads the rheology
  // script of that name from the "rheology" folder of the attributes
  // directories. Without such a file a notice names the file looked for and
  // the inline formula serves.
  void FrictionType(const TQ_String& text);
  // Compiles the inline formula; the newest text that compiles replaces the
  // earlier one. A text with syntax errors is refused with a message and a
  // status, and the earlier formula stays (text and function).
  void BottomShearStressFormula(const TQ_String& text);
  // Loads a rheology script (path). The namespace is cleared first, so the
  // inline formula goes with it.
  void BottomShearStressFormulaFile(const TQ_String& path);
  TQ_String BottomShearStressFormulaFile() const;  // the name of the loaded script, or ""
  static TQ_String BottomShearStressFormulaSignature();
  TQ_String FormulaParameters() const;
  void FormulaParameters(const TQ_String& value);
  void ComputeEarthPressureCoefficients();
  TQ_String EarthPressureCoefficients();
  // The friction code of the current friction type.
  int FrictionCode() const;
  // 0 when the friction law can run; 1 with a message and _execStatus when
  // it is a user law with neither a script tau nor an inline formula of the
  // user's own (a name that names no law, listing the laws).
  int CheckFrictionLaw() const;
  // Whether the inline formula is another than the one a simulation starts with.
  int userFormulaSet() const;
  // "the laws are ..." a friction type may name: built-in laws and scripts.
  static TQ_String lawsText();
  // Tells the result of a user law the body forces refused, or the call
  // its script's error stopped (_lawFault): the law, the value and its
  // arguments; the status names it.
  void ReportLawFault();
  // The refused result or stopped call of the step's user law; the step's
  // parameters point here.
  mutable sw_friction::LawFault _lawFault;

  // ---- the simulation mesh (SW_Simulation_mesh.cpp) ----
  TQ_String Mesh() const;  // path relative to the simulation, or ""
  // Makes the object at the path (relative to the simulation) the
  // simulation mesh and sets the release up again. "" is ignored; a path
  // that names nothing or no mesh is refused with a status.
  void Mesh(const TQ_String& path);
  // Why obj can be no simulation mesh or depth raster (no mesh, the points
  // of a particle set, points without cells), or "" when it can.
  static TQ_String noTerrainReason(const TQ_Object& obj);
  // Drops the mesh pointer here and in the fields and particles.
  void DetachMesh();
  // A renamed mesh (or a renamed object holding it) stays this simulation's
  // mesh, release-depth or entrainment raster: the paths kept and saved
  // follow, and the simulation counts as changed when a saved path changed.
  void FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) override;
  // Refused while another process runs this simulation and renamed is the
  // simulation, an object above it or inside it, or (an object holding)
  // its mesh. Its own parts (groups, fields, particles) are never renamed.
  int RefusesRenaming(const TQ_Object& renamed, const TQ_String& action) const override;

  // ---- release set-up (SW_Simulation_setup.cpp) ----
  static constexpr int kMaxSecondaryReleaseAreas = 255;  // one flag byte per cell
  // Particles a released cell gets at least on average under the method
  // "delta-depth per particle": a shallower release is made of smaller ones.
  static constexpr double kMinParticlesPerCell = 2;
  static constexpr double kMaxParticleRefinement = 10;  // at most this much smaller
  // Release areas (and the release raster) to particles: entrainment maps,
  // per-cell release depths, the mass per particle by the chosen method, the
  // particles, cleared result fields. Settings that cannot give a particle
  // set are refused first (message, _execStatus), with nothing changed.
  // forRun: the set-up of a run, which also refuses a release that gives no
  // particle while no source adds any, a release raster that names no mesh
  // and a point source whose step mass rounds to no count. 1 when refused.
  int Initialize(int forRun = 0);
  // 0 when the release settings can give a particle set; else 1 with a
  // message and _execStatus.
  int CheckReleaseSettings() const;
  // What "NumParticles" answers: before a run, the particles a set-up would
  // make now; else the count the set-up gave. -1 when a script law not yet
  // asked decides it.
  int ParticlesToMake() const;
  // What the particle-size figures answer ("NumParticles", "MassPerParticle",
  // "NumParticlesPerCell", "DeltaDepthPerParticle"): the method's own setting
  // as set; the others before a run as a set-up would give them now, after
  // it as it gave them. A getter runs no script law (it may end the program,
  // never return or change what it answers later): where the figures hang on
  // what one not yet asked would answer, the answer says they are unknown
  // before the run. A save or a copy takes numbers, as it always did.
  TQ_String SizeFigure(const char* id) const;
  // 0 when the depth rasters and entrainment areas can give snow: a raster
  // named by ReleaseDHM or EntrainmentDHM is a mesh (the message says where
  // the name was looked up), and every entrainment area gives a depth of
  // 0 or more on the cells it covers (SW_Simulation_cells.cpp); else 1 with a
  // message and _execStatus. Depths a little below 0 are read as no snow,
  // told with their count when report is set.
  int CheckEntrainmentSettings(int report = 1) const;
  // What a snow cover can be: no denser than ice, no deeper than any snow
  // cover an avalanche runs over; with the reasons the refusals give.
  static constexpr double kIceDensity = 917;     // kg/m3
  static constexpr double kDeepestCover = 100;   // m
  static constexpr double kHeaviestCover = kIceDensity * kDeepestCover;  // kg/m2
  static constexpr const char* kIceDensityReason = " (snow is not denser than ice)";
  // How far below 0 a depth raster's value is read as no snow, m: the noise
  // of two terrain models' difference.
  static constexpr double kCoverNoise = 0.1;
  static constexpr const char* kDeepestCoverReason =
      " (deeper than any snow cover a flow entrains: a wrong unit or a slip)";
  // 0 when a run's set-up would release snow as the settings stand; else 1
  // with its message and _execStatus. Changes nothing but the areas' masses.
  int CheckReleasePlan();
  // Particles loaded from a time-step file carry the size of the set-up
  // that made them, which this process may not have run: the size is
  // worked out again from the release settings. Nothing when this
  // process's own set-up made them and the settings plan them as it did.
  void AdoptSetUpParticleSize();
  // The footprint of particles loaded from a file (a project, a stored
  // step), before their fields are formed; a set-up in this process keeps
  // its own.
  void AdoptLoadedFootprint();
  void UpdateReleaseMass(const TQ_String& unused);
  TQ_String ReleaseMass() const;
  TQ_String SecondaryReleaseMass() const;
  TQ_String EntrainmentMass() const;
  TQ_String CurrentMass() const;
  TQ_String EntrainableMass() const;

  // ---- per-cell maps (SW_Simulation_cells.cpp) ----
  static constexpr int kMaxWallLines = 254;  // one byte per wall index
  SW_WallMap _wallCells;                     // the wall lines of each mesh cell
  // "EntrainmentMass" and "EntrainmentEnthalpy" from the global snow cover,
  // the entrainment raster and the entrainment areas.
  void InitializeCellEntrainmentMass();
  // The snow cover a set-up gives each cell of the mesh: mass (kg/m2) and
  // enthalpy (J/kg), from the global cover, the depth raster and the
  // entrainment areas; the raster's use told with report.
  // With bare, the ground of its polygons in its cells (released snow
  // between cell centres) holds no cover.
  struct BareGround {
    std::vector<const SW_Polygon*> polygons;
    std::vector<char> cells;  // per cell
  };
  void fillCover(float* mass, float* enth, int report, const BareGround* bare = nullptr) const;
  void refillCoverEnthalpy();
  // Holds the flow's acceleration at the vertices listed, for the pass
  // ending at until: a step file's, or the step's start again (vertices
  // null: none, and the next pass carries no field).
  // Kept as the list alone while the field is not held (a step loaded with
  // the project): the whole-mesh field is made by the step that reads it.
  void loadFlowAcceleration(const TQ_List<int>* vertices, const TQ_List<TQ_Vec>& values,
                            double until);
  // Makes the field whole from the list a load kept (nothing when none).
  void holdFlowAcceleration();
  void UpdateCellResistances();
  // Fills map with the wall lines of every cell; 1 (message, _execStatus,
  // map untouched) with more than kMaxWallLines wall lines, else 0.
  int UpdateWallLines(SW_WallMap& map);
  // Says which wall lines of the project the run does not use (those not in
  // used), when there are any.
  void ReportUnusedWallLines(const TQ_List<SW_WallLine*>& used) const;
  // Puts the snow of particles first.. that lies inside a wall's body at
  // the foot of the flank on its side of the crown line, told with report
  // (1 before a run's first step, 2 before a continuation). Snow there
  // whose foot is off the mesh is held inside the crown in a run and in its
  // continuations over a wall the particles were stepped with
  // (_stepWalls); before a run's first step, or under a wall added or
  // changed since, it gives 1 (message, _execStatus, the particles as they
  // were moved so far), naming the wall and the area the snow lies in.
  // Adds the count of particles put, given moved.
  int PutSnowOutOfWalls(int first, int report, int* moved = nullptr);

  // ---- result fields (SW_Simulation_fields.cpp) ----
  // Particles to the per-vertex result fields; time (s) is the start of the
  // step just computed. Costs in proportion to the particles and the
  // vertices they touch in this and the previous call.
  // threads: the step's worker count; the weights are then formed on the
  // workers, the sums over the vertices stay serial.
  void UpdateFields(float time, int threads = 0);
  // After a load or the set-up: fields and particles back on _mesh, the
  // particles relocated, the fields rebuilt (or, not held, left to be made
  // when read).
  void LoadFinalizePriv();
  // The result fields are held only while something needs them: a run
  // holds them from its start, a loaded step from its load, and a reader
  // (a getter, an export, a step written) makes them when it first reads
  // them. After the set-up and after a load without a step they stand for
  // what the particles give on the mesh and cost no memory; the next
  // set-up frees them again. A cover that holds no snow anywhere is not
  // held either. 0 when held (or no mesh); 1 with a message and
  // _execStatus when the memory could not be had (the fields then hold
  // nothing, so their readers refuse).
  int HoldResultFields();
  // Frees the result fields, keeping them on _mesh: the state after a set-up.
  void releaseResultFields();
  // Frees the cover fields when the cover holds no snow on any cell.
  void releaseEmptyCover();
  // A step loaded with the project keeps its particles and time; its
  // fields are read again from its file when something reads them.
  void deferStepFields(const TQ_String& step, int coverKind);
  int holdStepFields();
  int _resultFieldsUnheld = 1;  // flow depth, velocity, peaks, arrival time
  // Entrainment mass and enthalpy not held: 0 held, kCoverZero all zero,
  // kCoverSetUp zero mass with the enthalpy the cover settings give.
  static constexpr int kCoverZero = 1;
  static constexpr int kCoverSetUp = 2;
  int _coverUnheld = 0;
  TQ_String _fieldsStep;  // the step the fields are read from again, or ""
  unsigned long long _stepFingerprint = 0;  // of what the step last loaded held
  unsigned long long _fieldsStepFingerprint = 0;  // of what _fieldsStep held
  // The mesh's vertices and cells when _fieldsStep was loaded onto it.
  int _fieldsStepVertices = 0, _fieldsStepCells = 0;
  // The terrain the particles and fields held were made on (TerrainFingerprint)
  // and the bed's normals there (NormalsFingerprint); 0 unknown, as for a
  // step stored by an older build.
  unsigned long long _stepTerrain = 0, _stepNormals = 0;
  // The walls the particles held were stepped with (WallBodyDigest of each);
  // none for a fresh release or a step stored by an older build.
  std::vector<unsigned long long> _stepWalls;
  // The step loaded named no walls: 1 _stepWalls was taken from the stored
  // run's inputs, 2 none could be (a later step of the run names its own).
  char _stepWallsOfRun = 0;
  // Whether wall is among the stored run's inputs as it is now: 0 the same
  // body, 1 changed, 2 not among them, -1 no run stored its inputs.
  int storedRunWall(const SW_WallLine& wall) const;
  int _stepCoverKind = 0;  // the cover the step was loaded over
  int _holdingFields = 0;
  int _quietStepLoad = 0;  // a step read again for its fields is not told
  // A step loaded with the project whose fields are read again when first
  // read: the load takes its particles and time, and leaves the fields, and
  // what is formed from them, to that read.
  int _stepFieldsDeferred = 0;
  // Whoever writes "FlowDepth" or "Velocity" other than UpdateFields calls
  // this, so the next update resets the whole mesh.
  void InvalidateFlowRegion() { _flowRegionValid = 0; }
  // The vertices holding flow since the last update, and their marks.
  TQ_List<int> _flowVertices;
  TQ_List<unsigned char> _flowVertexMarks;
  const float* _flowRegionData = nullptr;  // the depth values the region belongs to
  int _flowRegionValid = 0;

  // ---- per-step data (SW_Simulation_step.cpp) ----
  // Reads the attributes, "$" variables and mesh values the phases need,
  // once per step (main thread). t, dt in s.
  void FillStepParams(double t, double dt, SW_StepParams& p) const;
  // The particle lists as plain arrays; the work lists must have been sized.
  SW_ParticleArrays ParticleArrays() const;
  SW_CellMaps CellMaps() const;

  // ---- particle phases (SW_Simulation_phases.cpp) ----
  // The mesh and the per-vertex fields the phases read. 0 when they fit the
  // mesh; 1 (f untouched) without a mesh or with a field of another size.
  // The resistance and wall maps are the caller's to add.
  [[nodiscard]] int FillPhaseFields(SW_PhaseFields& f) const;

  // ---- the solver step (SW_Simulation_timestep.cpp, SW_Simulation_sources.cpp) ----
  // Advances the particles from t to t + dt (s): body forces, lateral forces
  // and position update on the run's worker threads ("$n_threads"), the
  // serial bookkeeping between them, removal, sources, splitting and the
  // field update. wallCells: the wall map of UpdateWallLines.
  void ComputeTimeStep(double t, double dt, const SW_WallMap& wallCells);
  // 0 when the last step ran through; else the step stopped early (the
  // interpreter's failure code of a user law, or 1 when the fields did not
  // fit the mesh), with its message given. The run must stop.
  int _stepFailure = 0;
  // The run's mass ledger, kg, since the loop began: what the particles
  // held, what the sources added, what left over the mesh's border and
  // what was removed as lighter than a hundredth of a particle.
  double _ledgerSourced = 0, _ledgerLeft = 0, _ledgerLight = 0;
  // The highest energy head (snow surface or z + v^2 / 2g) any snow of the
  // run started from, m: no particle may move faster than it slid
  // frictionless from there.
  double _energyHead = 0;
  // The flow depth at the particle the energy bound stopped the run for, m:
  // the pressure of its own depth can give it more speed than its fall.
  double _energyDepth = 0;
  // Whether _energyHead is the run's, formed at its first step: kept in
  // its steps, so that a continuation measures by the head the run in one
  // go would, not by one its gained speed has raised.
  int _energyHeadKnown = 0;
  // Set by a run around each step it takes: ComputeTimeStep checks the
  // energy bound after each sub-step but the last (the run checks that).
  int _energyWatch = 0;
  // The time steps steps of dt (s) after start: counted, not summed step by
  // step, and the nearest 15-digit decimal when that lies within a
  // millionth of a step.
  static double StepTime(double start, long long steps, double dt);
  // A step is divided into sub-steps where it cannot carry the mesh-mode
  // lateral push, where a particle would travel more than kTravelPerStep of
  // a cell (the mesh's resolution), or where entrainment would change a
  // particle's mass or speed by more than the part kEntrainedPerStep or
  // take more than the part kSnowTakenPerStep of its cell's snow, or where
  // the pull towards the mean flow would do more than kMixingPerStep of its
  // work in one step, or where snow held by a drag alone would travel
  // through a change of more than kDepthChangePerStep of its depth while
  // its drag relaxes its speed by more than two thirds of that part; into
  // at most kMaxSubsteps, beyond which the push is bounded.
  static constexpr int kMaxSubsteps = 32;
  static constexpr double kTravelPerStep = 0.4;
  static constexpr double kDepthChangePerStep = 0.3;
  static constexpr double kEntrainedPerStep = 0.05;
  static constexpr double kSnowTakenPerStep = 0.25;
  static constexpr double kMixingPerStep = 4;
  // A pull of k above kFollowedPull is towards the flow as its particles'
  // own speeds at the pass's end make it (FollowPull), formed in
  // kFollowSweeps rounds. From half the gap on: followed only above the
  // whole gap, an SPH slump's peak stayed 6 % high at the default step.
  static constexpr double kFollowedPull = 0.5;
  static constexpr int kFollowSweeps = 2;
  static constexpr long kFollowPoolLeast = 4096;  // particles a round of the pool is worth
  // Sub-steps of the last step (1: taken whole); steps divided, and the
  // most sub-steps of one, since the run started (the run loop resets them).
  int _lastSubsteps = 1;
  // What divided the last step: a sum of the bits below (0: taken whole).
  enum { kBoundPush = 1, kBoundTravel = 2, kBoundEntrainment = 4, kBoundPull = 8 };
  int _lastBounds = 0;
  long long _dividedSteps = 0;
  int _mostSubsteps = 1;
  // Steps that went on with a bound the cap left unmet, and the time of the
  // first (the run loop resets them).
  long long _unmetSteps = 0;
  double _firstUnmet = 0;
  int _runBounds = 0;  // the bounds that divided a step of the run (kBound...)
  // 1 while the particles held come from this process's set-up, whose
  // particle size "MassPerParticle" holds.
  int _sizeFromSetUp = 0;
  // What the plan that sized the particles held asked for: the size, the
  // count and the count of that size.
  struct SetUpSize {
    double mp = 0;
    long long n = 0, baseN = 0;
    bool operator==(const SetUpSize&) const = default;
  };
  SetUpSize _setUpSize;
  // m: where the set-up makes particles heavier than their cell's snow, the
  // mean depth of the release they stand for (their footprint); else 0.
  double _footprintDepth = 0;
  // kg: the mean mass those particles were made with, the area each keeps
  // as it grows (SW_Footprint.h); 0: their area follows their mass.
  double _footprintMass = 0;
  // Ends the worker threads a run started; the next step starts them anew.
  // The run control calls it when a run ends.
  void ReleaseWorkers();
  // Source lines and the point source of the "$source_..." variables. A
  // count that would pass the particle cap fails the step (CheckParticleRoom).
  void AddSourceParticles(double t, double dt);
  // Mass (kg) the point source would have placed off the mesh in this run.
  double _pointSourceOffMesh = 0;
  // Particles of 1.5 particle masses and more become particles of about one;
  // none is split when all of them would pass the particle cap (the step
  // fails then), nor after the step has failed.
  void SplitHeavyParticles();
  // The particles one of mass m becomes at particle mass mp: more than one
  // from 1.5 particle masses on.
  static double SplitShares(double m, double mp) { return std::floor(m / mp + 0.5); }
  // SplitShares(m, mp) > 1, asked of every particle at every pass: the
  // floor is above 1 exactly where what it rounds is 2 or more.
  static bool Splits(double m, double mp) { return m / mp + 0.5 >= 2; }
  // Sets particle i, just split, and its copies first.. in a row along its
  // way, centred where it was.
  void spreadCopies(int i, int first);
  // Seed of a step's source draws: a mixed hash of all 64 bits of t.
  static unsigned int SourceSeed(double t);
  // A "$" variable's text, "" when unset, read without creating it.
  TQ_String StepVariable(const char* name) const;
  // Per cell: index into _resistanceTable, -1 where no area covers the
  // cell (built with _cellResistanceAreas).
  TQ_List<int> _cellResistanceIndex;
  TQ_List<SW_CellResistance> _resistanceTable;
  void ReleaseReachedSecondaryAreas();
  // Caps and takes the step's entrained snow out of the cells, in a fixed
  // particle order; answers the mass taken (kg).
  double TakeEntrainedSnow(const SW_StepParams& p, const SW_CellMaps& cells,
                           const SW_ParticleArrays& a);
  // weights: the particles' GetWeights, four each (null: those of a where
  // its passes formed them, or formed here). On threads > 1 workers, with
  // a's particles listed by range (_forceRanges), one range of vertices a
  // worker while the calling thread runs alongside, which must not touch
  // what the scatter reads; otherwise alongside runs first.
  void AddBottomPressure(const SW_ParticleArrays& a, const double* weights = nullptr,
                         int threads = 0, const std::function<void()>& alongside = {});
  // Fills _flowAcceleration: at each vertex the mass-weighted mean over the
  // particles there of what the pass just taken did to their speed, per
  // second (start: the speeds it began with). The field's own acceleration,
  // by which the next pass's pull carries the field to its end. weights:
  // the particles' GetWeights at their positions, four each (null: formed
  // here).
  void FlowAcceleration(const SW_StepParams& p, const SW_ParticleArrays& a, const TQ_Vec* start,
                        const double* weights = nullptr);
  // Where a particle's pull is fast (k above kFollowedPull), its target
  // becomes the flow around it at the pass's end as the pass's own speeds
  // make it, in kFollowSweeps rounds: the field at the pass's start
  // changed by the mean change of speed of the particles at each corner,
  // its own counted as the pull counts it. Carried instead by the field's
  // acceleration over the pass before, which holds the pull's own jumps,
  // the gap between a particle and the snow about it swung wider each step
  // where k was above 1, and a wet slump's front on 2.5 m cells ran fast:
  // peak pressure 6-7 % high at the default step. Snow in a cell with
  // walls keeps the carried field: its move turns and brakes its speed
  // after the pass. f: the pass's fields, whose carried acceleration the
  // targets hold.
  void FollowPull(const SW_StepParams& p, const SW_PhaseFields& f, const SW_ParticleArrays& a);
  TQ_List<TQ_Vec> _flowAcceleration;  // per vertex, m/s2
  // The vertices _flowAcceleration was written at, and the time it holds
  // for (the end of the pass it was taken over; -1 none). Stored with each
  // time step: a run continued from one carries its field as the run never
  // stopped did.
  TQ_List<int> _accelerationVertices;
  double _accelerationUntil = -1;
  // While _accelerationKept is 1 the field is not held: _accelerationValues
  // holds its value at each vertex of _accelerationVertices, in that order.
  // A project of many loaded paths then costs no whole-mesh field a path.
  int _accelerationKept = 0;
  TQ_List<TQ_Vec> _accelerationValues;

 private:
  TQ_WorkerPool* _workers = nullptr;  // lives for a run
  SW_NeighbourGrid _grid;             // keeps its storage from step to step
  TQ_List<SW_WallView> _wallViews;
  int _serialNoticeGiven = 0;
  // The vertices the bottom pressure was written at, to clear only those.
  TQ_List<int> _pressureVertices;
  TQ_List<unsigned char> _pressureMarks;
  const float* _pressureData = nullptr;
  TQ_List<double> _accelerationMass;  // per vertex, zero between passes
  // FollowPull's scratch: per particle the change of speed, the flow at the
  // pass's start and the weights; per vertex (mesh-sized, zero between
  // passes) the slot of the vertices it forms the flow at, which are
  // listed, and per slot their mass and change of momentum.
  TQ_List<TQ_Vec> _followChange;
  TQ_List<TQ_Vec> _followField;
  TQ_List<double> _followWeights;
  TQ_List<int> _followSlot;
  TQ_List<int> _followVertices;
  // On a Cartesian grid, per cell (mesh-sized, zero between passes) whether
  // it shares a corner with a fast particle's cell, and the cells marked.
  TQ_List<unsigned char> _followCellNear;
  TQ_List<int> _followNearCells;
  TQ_List<double> _followMass;
  TQ_List<TQ_Vec> _followMomentum;
  // The fast particles in order, per particle the change a sweep adds,
  // and per chunk (of the phase over the particles) the fast ones, then
  // per chunk and range of slots the near and the fast ones there.
  TQ_List<int> _followFast;
  TQ_List<TQ_Vec> _followStep;
  std::vector<std::vector<int>> _followFastChunks;
  std::vector<std::vector<int>> _followNearLists;
  std::vector<std::vector<int>> _followFastLists;
  // FlowAcceleration in parts: clears the last one, adds one particle of
  // mass m (kg) whose speed changed by dv (m/s) with weights w at the
  // corners of its cell, and divides by the mass and the pass's dt (s).
  void beginAcceleration(int threads = 0);  // threads: the workers that may clear it
  void scatterAcceleration(const IA4& corners, const double w[4], double m, const TQ_Vec& dv) {
    for (int j = 0; j < 4; j++) {
      const int k = corners.v[j];
      const double mw = m * w[j];
      if (k < 0 || !(mw > 0)) continue;
      if (_accelerationMass.data[k] == 0) _accelerationVertices.Append(k);
      _accelerationMass.data[k] += mw;
      _flowAcceleration.data[k] += dv * mw;
    }
  }
  void finishAcceleration(double dt);
  // The leading particles whose acceleration over the pass just moved the
  // next field update scatters (begun, 0: none), and that pass's dt (s).
  int _accelerationFold = 0;
  double _accelerationDt = 0;
  // Runs body(begin, end, chunk) over the chunks of [0, count) on n workers
  // (the calling thread alone when n < 1); answers the number of chunks.
  int runPhase(int n, int count, const std::function<void(int, int, int)>& body);
  // The scatters onto the vertices (the field update, the bottom pressure)
  // run one range of vertices a worker (SW_VertexRanges) on n threads:
  // whether they can now, and the ranges of n workers.
  bool scatterInRanges(int n) const;
  static int scatterRanges(int n) { return n; }
  // The bottom pressure's scatter is a phase of its own: below this many
  // particles the calling thread alone is quicker.
  static constexpr int kRangedPressure = 2048;
  // Runs body(range) for each of ranges ranges on n workers, the calling
  // thread first running alongside (may be empty).
  void runRanges(int n, int ranges, const std::function<void(int)>& body,
                 const std::function<void()>& alongside = {});
  SW_VertexRanges _moveRanges;   // by the move, for the field update
  SW_VertexRanges _forceRanges;  // by the body forces, for the bottom pressure
  // Per range: the vertices it wrote first, and the acceleration's with
  // their places in the one pass (SW_VertexRanges::Merge).
  std::vector<std::vector<int>> _rangeFirsts;
  std::vector<std::vector<SW_VertexRanges::FirstWrite>> _rangeAccelerationFirsts;
  TQ_List<long long> _neighbourCounts;  // per chunk of the lateral phase
  TQ_List<double> _chunkNeeds;          // per chunk: the largest rate of the bounds, 1/s2
  TQ_List<double> _chunkTravel;         // per chunk: the travel's rate alone
  TQ_List<double> _chunkPull;           // per chunk: the mixing's rate
  // The last pass's rates, 1/s2, by bound: which one a step could not meet.
  double _needEntrainment = 0, _needPush = 0, _needTravel = 0, _needPull = 0;
  // The forces of a step (or sub-step) p: body forces, the entrained snow,
  // the bottom pressure and the lateral forces; answers the largest rate of the
  // step's bounds (push, travel, entrainment; ComputeBodyForces and
  // ComputeLateralForces). A failure sets _stepFailure.
  double stepForces(const SW_StepParams& p, const SW_PhaseFields& f);
  // The move of a step or sub-step p: positions, removal, splitting and
  // the fields; the last of a step adds its sources. t, dt: the whole
  // step's, which the sources and the arrival times keep.
  void moveParticles(const SW_StepParams& p, const SW_PhaseFields& f, double t, double dt,
                     bool last);
  // What the forces of a sub-step change before the move (speeds, masses,
  // enthalpies, the snow taken from the cells), kept so that a sub-step can
  // go back to its start. The pull's pass may have copied them already, on
  // the workers, from the state the forces start from.
  void keepStepStart();
  // The speeds, masses and enthalpies of particles [begin, end) as the
  // sub-step's start (the lists sized by keepStepStart's caller).
  void keepStartRange(int begin, int end);
  int _startKept = 0;  // the pull's pass kept this state's start
  void restoreStepStart();
  // What the moves of a divided step change (positions, cells, flags, the
  // particle count, and the speeds, masses and enthalpies of its start),
  // kept before its first sub-step moves.
  void keepStepPositions();
  // A step that failed goes back to what it kept of its start, so that the
  // particles and the snow cover are those of the time the run stops at
  // and "Continue" goes on from there. threads: the step's.
  void abandonStep(int threads);
  TQ_List<TQ_Vec> _startVelocity;
  TQ_List<float> _startMass, _startEnthalpy;
  TQ_List<TQ_Vec> _startPosition;
  TQ_List<int> _startCells;
  TQ_List<unsigned char> _startFlags;
  TQ_List<int> _takenCells;     // cells the kept step took snow from, in order
  TQ_List<float> _takenBefore;  // what each held before
  int _takenMark = 0;          // the takes of the current sub-step start here
  int _recordingTakes = 0;    // the takes go to _takenCells
  int _keptPositions = 0;
  // The step's start as its first sub-step found it, kept with the positions.
  TQ_List<TQ_Vec> _stepVelocity;
  TQ_List<float> _stepMass, _stepEnthalpy;
  // The field acceleration of the step's start at the vertices it was written at.
  TQ_List<TQ_Vec> _stepAcceleration;
  TQ_List<int> _stepAccelerationVertices;
  double _stepAccelerationUntil = -1;
  // The ledger's snow over the border and too light to keep at the step's
  // start: the sub-steps taken back had counted what left in them.
  double _stepLedgerLeft = 0, _stepLedgerLight = 0;
  double _keptEntrained = 0;  // what the last pass took
  // Builds the SPH neighbour grid of the particles as they lie now (nothing
  // in mesh mode); first: the run's first step, which names the radius.
  void buildNeighbourGrid(const SW_StepParams& p, bool first);
  // Puts back the snow the current sub-step took from the cells.
  void restoreTakes();
  TQ_List<double> _particleWeights;     // four per particle, for the scatters and the sites
  // The particles' sites, and what of them is formed for the state the next
  // pass of forces starts from (no move since), as SW_ParticleArrays::siteKnown
  // counts it: 3 by the pull's bound, 0 nothing.
  TQ_List<SW_ParticleSite> _sites;
  TQ_List<TQ_Vec> _siteNormals;  // the sites' bed normals
  int _sitesKnown = 0;
  // _particleWeights hold the weights of the last field update, and no
  // particle moved since within the step.
  int _fieldWeightsFresh = 0;
  // The leading particles whose _particleWeights the move formed at their
  // present positions, for the next field update alone (it clears this).
  int _weightsFormed = 0;
  // The lengths of the mesh's vertex normals (of the normals at
  // _vertexAreasOf), made again at each run's start; a vertex gathered
  // with others holds the area of the group.
  TQ_List<double> _vertexAreas;
  const TQ_Vec* _vertexAreasOf = nullptr;
  const double* vertexAreas();
  // Vertices close to another share one value of the fields (see
  // gatherCloseVertices): per vertex its group's first vertex (-1: alone)
  // and the next vertex of its group (-1: the last). Empty when no vertex
  // is gathered; _gathered counts the groups.
  TQ_List<int> _gatherFirst;
  TQ_List<int> _gatherNext;
  int _gathered = 0;
  void gatherCloseVertices();
  // A group's touched members are folded into its first vertex
  // (fold(first, member)), which joins the touched vertices.
  template <class Fold>
  void foldIntoGroups(TQ_List<int>& touched, unsigned char* marks, Fold fold) const {
    const int n = touched.count;
    for (int j = 0; j < n; j++) {
      const int k = touched.data[j];
      const int g = _gatherFirst.data[k];
      if (g < 0 || g == k) continue;
      fold(g, k);
      if (!marks[g]) {
        marks[g] = 1;
        touched.Append(g);
      }
    }
  }
  // Each touched first vertex that holds a value (holds(first)) hands it
  // to its members (copy(first, member)), which join the touched vertices.
  template <class Holds, class Copy>
  void spreadFromGroups(TQ_List<int>& touched, unsigned char* marks, Holds holds, Copy copy) const {
    const int heads = touched.count;
    for (int j = 0; j < heads; j++) {
      const int g = touched.data[j];
      if (_gatherFirst.data[g] != g || !holds(g)) continue;
      for (int k = _gatherNext.data[g]; k >= 0; k = _gatherNext.data[k]) {
        copy(g, k);
        if (!marks[k]) {
          marks[k] = 1;
          touched.Append(k);
        }
      }
    }
  }
  // The side of each cell's pull column, for the cells at _cellSidesOf,
  // made again at each run's start and each stored step's load.
  TQ_List<double> _cellSides;
  const TQ_Vec* _cellSidesOf = nullptr;
  const double* cellSides(int threads = 0);  // threads: the workers that may make them
  // sw_footprint::planShare of each cell, made with _cellSides.
  TQ_List<double> _cellPlanShares;
  const double* cellPlanShares();
  // The length of each cell's area vector, made with _cellSides.
  TQ_List<double> _cellAreas;
  const double* cellAreas();
  // Each cell's area vector (SW_Mesh::CellNormal), made with _cellSides:
  // every particle's location on the surface reads its cell's each pass
  // (24 bytes a cell, 24 MB on a grid of a million cells).
  TQ_List<TQ_Vec> _cellNormals;
  const TQ_Vec* cellNormals();
  // SW_BorderNear at the kernel's radius, for the terrain at _borderNearOf
  // (made again at each run's start and each stored step's load).
  std::vector<int> _borderFirst, _borderEdges;
  double _borderNearReach = -1;
  const TQ_Vec* _borderNearOf = nullptr;
  void borderNear(double reach);
  // Per cell: what the step's particles wish to take from it, then the part
  // of each wish it gives; zero outside the step (only _wishCells are set).
  TQ_List<double> _cellWish;
  TQ_List<int> _wishCells;
  // A particle heavier than its cell's snow wishes to take from each cell
  // under its footprint: the cells and wishes (kg) in the take's order, and
  // per particle of those how many (0: its own cell's, as any particle).
  TQ_List<int> _footCells;
  TQ_List<double> _footWishes;
  TQ_List<int> _footCounts;
  TQ_List<double> _footWeight;  // per cell, zero outside spreadWish
  // Shares particle i's wish e among the cells under its footprint by the
  // cover each holds, into _footCells/_footWishes; answers how many.
  int spreadWish(const SW_StepParams& p, const SW_CellMaps& cells, const SW_ParticleArrays& a,
                 int i, double e);
  void fillStepMaps(SW_PhaseFields& f);
  void clearBottomPressure();

 public:

  // ---- time-step files (SW_Simulation_timestepfiles.cpp) ----
  // Writes <ProjectDir>/<TimeStepFileName(CurrentTime)>.TimeStep (nothing
  // without a project directory); the value is not used. A failed write
  // leaves _execStatus and any earlier file of that name whole.
  void SaveTimeStep(const TQ_String& value);
  // Reads <ProjectDir>/<name>.TimeStep; "" does nothing, a missing file only
  // reports. A file that cannot be read whole, or whose lists do not fit each
  // other or the mesh, leaves _execStatus and the state as it was; else the
  // state is replaced, finalised and CurrentTimeStep becomes name.
  void LoadTimeStep(const TQ_String& name);
  // The same; a failed load also says in why what is wrong with the file.
  void LoadTimeStepFile(const TQ_String& name, TQ_String& why);
  // The simulation record (time and peak kinetic energy): 0, or 1 with _execStatus.
  int SaveDataTo(TQ_Stream& stream) const;
  int LoadDataFrom(TQ_Stream& stream);
  static TQ_String TimeStepFileName(double t);          // "at_" and "%012.4f"
  static double TimeStepFromName(const TQ_String& name);  // "at_%lf", or -1
  // The mesh's vertices (plan position and height) and cells in one number,
  // never 0: a continuation over other heights would join two terrains.
  static unsigned long long TerrainFingerprint(const SW_Mesh& mesh);
  // The vertex normals the solver reads as the bed, which smoothing them
  // changes without moving a vertex; 0 while the mesh holds none.
  static unsigned long long NormalsFingerprint(const SW_Mesh& mesh);
  // What the stored step name says it was made on (terrain and normals); 0
  // not said or unreadable.
  void StoredStepTerrain(const TQ_String& name, unsigned long long& terrain,
                         unsigned long long& normals) const;
  // 1 (refused, with the message) when the stored step at t was made on
  // another terrain than the mesh's now.
  int CheckTerrainOfStoredStep(double t) const;
  // Removes the stored time steps later than CurrentTime + DeltaT / 2.
  void RemoveObsoleteTimeStepFiles() const;

  // ---- time-step navigation and deletion (SW_Simulation_navigation.cpp) ----
  // Names of the stored time steps (no directory, no extension) in byte
  // order; current is the index of CurrentTime's name, -1 when none.
  TQ_List<TQ_String> TimeStepInfo(int& current) const;
  // The end of the reason a stored step was stored on a mesh of another
  // size; such a step is set aside at load under its name with the suffix.
  static constexpr const char* kMeshMisfit = " has another size than the mesh";
  static constexpr const char* kSetAsideSuffix = ".set_aside";
  TQ_String TimeStepsList() const;
  const char* NextTimeStepVis() const;
  const char* PrevTimeStepVis() const;
  // Past either end, or with no stored step, _execStatus and nothing loaded.
  void LoadNextTimeStep(const TQ_String& unused);
  void LoadPrevTimeStep(const TQ_String& unused);
  void LoadFirstTimeStep(const TQ_String& unused);
  void LoadLastTimeStep(const TQ_String& unused);
  // Loads the stored step nearest to the time value (s); the earlier of two.
  void Time(const TQ_String& value);
  // Loads the last step, then removes the others ("all": every one).
  void DeleteTimesteps(const TQ_String& mode);

  // ---- results saved with the project (SW_Simulation_saveresults.cpp) ----
  // Writes nothing into the block; copies the time-step files and
  // "start.log" from _loadedProjectDir when the project moved. The sum of
  // the copy results (0: all copied or nothing to copy).
  int SaveData(TQ_Stream& stream) const override;
  // Called, when set, between listing the time steps to copy and copying
  // them (tests make a run end there).
  static void (*_afterListingStepsToCopy)();
  // While another process runs this simulation in dir, a save there keeps
  // every file of it as that run left it, with a warning: 1 then.
  int KeepsFilesOnSave(const TQ_String& dir) override;
  // The attributes, then a line for each "$" variable with a value (macro
  // escapes), so that a reloaded simulation runs with its sources and
  // solver settings. A value no macro line can carry is left out with a
  // warning.
  using TQ_Object::SaveAttributes;
  void SaveAttributes(const TQ_String& file) const override;
  // A copy (a clone) takes the figures a save writes: the source's held
  // particle sizes, numbers a setter takes.
  void AssignAttributesOf(const TQ_Object* other,
                          const TQ_List<TQ_String>& excludedSetIds) override;
  using TQ_Object::AssignAttributesOf;
  // After a project load, a finished or interrupted run holds its newest
  // stored step that can be read, so that what it shows and exports is what
  // its status says. A step that cannot be read is warned about and the
  // next older one tried; the load itself does not fail for it.
  // A finished or interrupted run whose stored steps were all removed
  // (the container's cleanup) holds no results: that is said, and its result
  // fields refuse exports until a run or a loaded step fills them again.
  void LoadFinalize() override;
  // Why the result fields hold no results to export, given to each of
  // them; "" when they hold results again.
  void WithdrawResults(const TQ_String& why);

  // ---- animation and assigned views (SW_Simulation_animation.cpp) ----
  // Loads every AnimationStepIncrement-th stored step from the one after the
  // step shown (from the first after the last), asks the root to draw and,
  // with AnimationWriteImageFiles, for an image each; "$animationFiles" gets
  // the image names. A step that cannot be read leaves its status; the
  // animation goes on with the next.
  void AnimateTimeSteps(const TQ_String& unused);
  // "<base mesh id>_<id>_<time-step name>", or "simulation<id>_<name>".
  TQ_String Label() const;
  // The table "$assigned_views": "<time %g> <view>," per entry, by time.
  TQ_String get_assigned_views() const;
  void set_assigned_views(const TQ_String& table);
  void clear_animation_views(const TQ_String& unused);
  void get_assigned_views_table(TQ_List<double>& times, TQ_List<TQ_String>& views) const;
  void set_assigned_views_table(const TQ_List<double>& times, const TQ_List<TQ_String>& views);
  TQ_String get_assigned_animation_view() const;  // at CurrentTime, or "none"
  TQ_String get_assigned_animation_view_options() const;
  // Assigns view ("current": a new one made here) to CurrentTime, or removes
  // the assignment ("none"). Needs the key-view container, else a status.
  void set_assigned_animation_view(const TQ_String& view);
  // AnimateTimeSteps with the key views blended by the loaded time.
  void animate_with_assigned_views(const TQ_String& unused);
  // ---- update pass (SW_Simulation_update.cpp) ----
  // Applies the mesh path again and recomputes the earth pressure
  // coefficients; when active, sets the release up again if one of its
  // inputs ran since the previous pass (unless a time step was loaded
  // since), labels the fields with the current time and updates the active
  // children, the particles' enthalpy shown without its potential and
  // kinetic parts.
  void Update() override;
  // Gives the result fields their labels: quantity, unit and simulated time.
  void LabelFields();

  // ---- deposition evaluation and log display (SW_Simulation_deposition.cpp) ----
  // The mismatch between the covered vertices (flow depth > 0) and the
  // outline at path, between 0 and 1, each vertex weighted by its distance
  // from the outline; reported and kept in "$DepositionError". "" does
  // nothing; no mesh, no flow depth on it, a path naming nothing, no
  // polyline or a polyline without points: refused with a message and a
  // status, nothing changed.
  void EvaluateDepositionWith(const TQ_String& path);
  // Asks the front end to show start.log of the project directory
  // ("SHOW_FILE:<path>"), then prints it, or says that there is none.
  void ShowShallowWaterLogFile(const TQ_String& unused) const;

  // ---- run control and time loop (SW_Simulation_run.cpp, SW_Simulation_status.cpp) ----
  // "Run": checks, then the loop from time 0. "Continue": checks, then the
  // loop from CurrentTime. Settings that cannot give a sound run are refused
  // with a message and _execStatus before anything changes. value unused.
  void Run(const TQ_String& value);
  void Continue(const TQ_String& value);
  // The status file ".simulation_status" and the info file ".simulation_info"
  // in the project directory ("." when it is empty). Writes go to a
  // temporary file that is then renamed, so a reader never sees half a file;
  // a file that cannot be written is skipped silently.
  void Status(const TQ_String& word);
  // The first word (at most 63 characters), or "unknown"; "started" or
  // "running" whose process is gone (the run lock is free) reads
  // "interrupted".
  TQ_String Status() const;
  TQ_String StatusWord() const;  // the first word as the file holds it
  // "Interrupt": the status "interrupted", which the running loop reads
  // before every step. A background run started but not yet running finds
  // it noted in the info file when it begins, and ends at once.
  void Interrupt();
  // 1 when the info file holds that note.
  int InterruptedBeforeStart() const;
  void StatusInfo(const TQ_String& text);
  // The whole info file, or ""; for a run whose process is gone, the
  // newest stored step.
  TQ_String StatusInfo() const;
  // "its newest stored time step is at <t> s (<name>)", or that none is.
  TQ_String NewestStoredStep() const;
  // The status and info files as they were before a run in this process
  // wrote "started" over them (MarkRunStarted, under the run lock): a
  // process killed in the run's set-up then reads as an interrupted run,
  // not as one never begun. PutBack restores them when the run stops short
  // of its loop for a reason it reports itself (a refusal).
  struct StatusFiles {
    bool marked = false, hadStatus = false, hadInfo = false;
    TQ_String status, info;
  };
  StatusFiles MarkRunStarted();
  void PutBack(const StatusFiles& before);
  TQ_String RunVis() const;
  TQ_String ContinueVis() const;
  TQ_String PsaCurrentRestartFile() const;
  TQ_String StatusFilePath(const char* name) const;

  // ---- run checks (SW_Simulation_run.cpp, SW_Simulation_sources.cpp) ----
  // The most particles a run may hold: the particle set's own limit (tests
  // lower it to reach it with few particles).
  long long _particleCap = 50000000;
  // 0 when the physical settings can give a sound run: finite values,
  // friction angles in [0, 90) degrees, a positive density and, when the run
  // continues (fresh 0), a positive mass per particle, a particle count
  // within the cap once heavy particles are split and a point source whose
  // step mass rounds to a count. Else 1 with a message and _execStatus.
  int CheckRunSettings(int fresh) const;
  // The refusals of "Run" (continuation 0) or "Continue" (1), for a start
  // of the run in another process: that process would make them only after
  // this one saved and wrote "started". fromHere: the continuation goes on
  // from the state held here, not from a newer stored step. 0 when the
  // start may go on; else 1 with a message and _execStatus.
  int CheckStart(int continuation, int fromHere) const;
  // 0 when every source line and the point source of the "$source_..."
  // variables add a countable number of particles of mp kg per step of dt s;
  // else 1 with a message and _execStatus.
  int CheckSourceCount(double mp, double dt) const;
  // 1 when a source line or the point source adds snow.
  int HasSources() const;
  // 0 when every wall line and source line of the groups can take part in a
  // run on the mesh (SW_Simulation_linechecks.cpp); else 1 with a message
  // naming the line and _execStatus.
  int CheckWallAndSourceLines() const;
  // A warning for each source line that could not place its flow in the
  // run just ended, with the mass not added.
  void ReportSourceMassNotAdded() const;
  // 0 when the particle lists agree with each other and with the particles'
  // positions, so that a continuation can step them; else 1 with a message
  // and _execStatus.
  int CheckParticleLists() const;
  // The first particle in [begin, end) whose position, velocity, mass or
  // enthalpy is no longer finite, or -1; the position update's workers scan
  // their own chunks with it.
  int FirstParticleNotFinite(int begin, int end) const;
  // Called after the position update of the step from t (s): when a
  // particle's state is no longer finite, the step fails (_stepFailure, a
  // message naming t, _execStatus); 1 then.
  int CheckParticlesFinite(double t);
  // The highest energy head the snow holds now, m: the highest snow
  // surface of the flow-depth field, and (particles) each particle's
  // z + v^2 / 2g.
  double EnergyHead(int particles) const;
  // Tells the run's mass ledger (released and entrained kg, the sources
  // and what left from the _ledger sums) and, when check, 1 with a message
  // and the status when it does not close.
  int ReportMassLedger(double released, double entrained, int check);
  static constexpr double kLedgerTolerance = 1e-4;  // share of the mass that passed
  // 0 when no particle moves faster than frictionless sliding from
  // _energyHead allows (with a margin); else 1 with a message naming the
  // time t (s), the place and what there can make energy, and the status.
  int CheckEnergyBound(double t, const SW_WallMap& wallCells);
  // The energy bound: v <= kEnergyMargin (sqrt(2 g (head - z)) + 2 sqrt(g _energyDepth)).
  // A spreading front runs 2 sqrt(g h) ahead of the snow behind it (pressure
  // passes it the energy of the rear); the margin takes the speed a particle
  // gains in the vertex-normal plane of a kinked mesh before it falls.
  static constexpr double kEnergyMargin = 1.25;
  // The start speed of source snow, m/s: no avalanche moves faster.
  static constexpr double kFastestSnow = 100;
  // 0 when n more particles fit under the particle cap; else the step fails
  // as above, naming what asked for them (what, t in s), and 1.
  int CheckParticleRoom(double n, const char* what, double t);

 private:
  // The checks and the loop of "Continue"; restart sets the release up
  // again whatever the time ("Run").
  void continueRun(int restart);
  int checkFreshRun() const;
  int checkContinuation(int restart) const;
  // particlesHere 0: the particles a continuation starts from are not these
  // (only the settings are checked).
  int checkRunSettings(int fresh, int particlesHere) const;

 public:

  // ---- background runs (SW_Simulation_background.cpp) ----
  // Writes the start macro into the project directory and starts this
  // program on it as a detached second process (output to start.log), or,
  // with a batch stream given, appends the start's sh command line to it and
  // starts nothing. continuation 0 runs from time 0; otherwise the second
  // process loads the current time step and continues from it. Failures
  // leave _execStatus; a start that fails leaves the status files as found.
  void RunInBackground(int continuation, std::ostream* batchFile);
  void RunInBackground(const TQ_String& unused);
  // Called, when set, once a start that failed has put the status files
  // back (tests look at the run lock there).
  static void (*_afterFailedStartRestored)();
  void ContinueInBackground(const TQ_String& unused);
  // 1 when the status reads "started" or "running" but the process a
  // background or batch start made for it has ended (killed, crashed).
  int BackgroundRunGone() const;
  // 1 when the run lock file exists and no process holds it. Every run
  // holds it while its loop goes on (a background process from its start).
  int RunLockFree() const;
  // Marks such a run "interrupted", so that it can be started again; 1 when
  // it did.
  int ClearGoneBackgroundRun();
  // Takes the lock that a second process inherits and holds while it lives;
  // the descriptor to close once the process is started, or (with
  // _execStatus) -1 when a process of this simulation still holds it, -2
  // when the file cannot be made. In the second process itself, a new descriptor of
  // the lock it inherited: closing that one keeps the lock.
  int TakeBackgroundLock() const;
  // 1 in the process a background or batch start made for this simulation
  // (it holds the run lock it inherited).
  int HoldsInheritedRunLock() const;
  // The run lock of the simulation directory that holds the log file, for a
  // process started to run it (close-on-exec, kept for the process's life):
  // the descriptor, -1 while another process holds it, -2 when the lock file
  // cannot be made.
  static int HoldRunLockForLog(const TQ_String& log);
  // 1 with a message naming action and _execStatus when a process other
  // than this one holds the run lock: a run, a continuation, deleting the
  // simulation or its time steps must wait for it. Creates nothing.
  int RunHeldElsewhere(const char* action) const;
  // 1 with a message naming action and _execStatus when the simulation's
  // directory holds saved files that it neither loaded nor saved (a tree
  // only pointed at another project): a run there would mix its steps
  // with that project's simulation, a background run would run that one.
  int DirectoryOfAnotherProject(const char* action) const;
  // 1 when a process other than this one holds the run lock of the
  // simulation directory dir. Creates nothing.
  static int RunLockHeldElsewhere(const TQ_String& dir);
  // The run lock for a run in this process: the descriptor to close when the
  // run ends; -1 when no lock file can be made (the run goes on without);
  // -2 when another process holds it (refused as RunHeldElsewhere says).
  int TakeRunLock(const char* action) const;
  // In a background process that ends before its run began (status still
  // "started", its inherited lock held here): status "interrupted" and the
  // reason from _execStatus in the info file. Otherwise nothing.
  void NoteUnstartedBackgroundRun();
  // Set once this process has started a run of the simulation in another
  // process (a background start or a batch line): the fields here hold no
  // results of it. The first status read that finds that run ended loads
  // its newest stored step.
  int _awaitsOtherProcess = 0;
  // Set with _awaitsOtherProcess, until this process took up what that run
  // stored once it ended: the particle figures its set-up saved, and its
  // files as read here.
  int _takeUpPending = 0;
  // When this process began to wait for that run: what is set here from
  // then on is this process's own change, which the take-up keeps.
  long _takeUpSince = 0;
  // Once the run another process made of it has ended (its status reads
  // finished or interrupted, and no process holds it): its stored particle
  // figures are taken, and the files of every part that this process did not
  // change count as read, as a load would; between the two, loadStep (when
  // given, by a status read, which needs no free lock) loads what it made.
  // 1 when it was taken up now.
  int TakeUpEndedRun(void (*loadStep)(SW_Simulation&) = nullptr);
  // The same, before a save, for a run that another process made of it
  // after this process last read or wrote its files (a second session on
  // the project), once this process changed it: the run's figures unless
  // set here since, its newest step, and its file as read but for what was
  // set here since, which stays to be saved beside the figures.
  void TakeUpRunSavedElsewhere();
  // The status as "Status" answers it; when a run started from here in
  // another process has ended, its newest stored step is loaded first.
  TQ_String StatusForReader();
  // The fields hold no results of the run another process makes of it.
  void AwaitOtherProcess();
  // One macro line set("obj", "id", "value") with the value escaped; 1 (line
  // untouched) when reader would not read it back as these three texts.
  static int StartMacroLine(const TQ_Object& reader, const TQ_String& obj, const TQ_String& id,
                            const TQ_String& value, TQ_String& line);
  // The POSIX sh command line that starts this program offscreen on a macro
  // with its output into log ("-log", or "-append-log" when append), the
  // HOME and KOVIR_USER_ATTRIBUTES this process has (the latter unset or
  // empty, the user's class files directory it searches), every word
  // single-quoted, on one line whatever the words hold.
  static TQ_String StartCommandLine(const TQ_String& macro, const TQ_String& log, int append,
                                    int redo = 0);
  // Set by the batch start around RunInBackground: the line it writes runs
  // a finished run again (redo), and the batch saves the project once and
  // leaves the release set-up to each line's run.
  int _batchRedo = 0;
  // A text as one single-quoted sh word; a line end in it is named by a
  // variable that ShellLine defines.
  static TQ_String ShellWord(const TQ_String& text);
  // A line of such words that sh reads back exactly, on one line.
  static TQ_String ShellLine(const TQ_String& line);

 private:
  // Makes the formula namespace (created at first use) active; answers the
  // namespace to go back to.
  Namespace* enterFormulaNamespace();
  void leaveFormulaNamespace(Namespace* previous);
  void clearScriptHandles();
  // 1 (refused, with _execStatus) while the law runs, or a run or loop
  // holds the simulation.
  int refusesLawChange(const char* what);
  // Runs of this simulation under way in this process.
  int _runsHere = 0;
  // While its settings are written down, no getter runs a formula: one that
  // changed a setting would change what is written, unrefused.
  mutable int _takingSettings = 0;
  // Refuses (message, _execStatus, _refusedInUse) a change of what the
  // running run reads.
  void RefuseWhileRunning(const TQ_String& what) const;

 public:
  int RefusesVariable(const TQ_String& name) const override;

 private:
  // The objects outside it that it names (group members, mesh, rasters).
  std::vector<TQ_Object*> usedObjects();
  // Held while the areas' depth formulas run outside a run (masses, the
  // set-up, its checks): a formula that reaches the project cannot take
  // the simulation, an area it lists or its mesh from under the loop.
  // While it is held an area's snow stays as the masses were computed with.
  struct HeldForFormulas {
    explicit HeldForFormulas(const SW_Simulation* s);
    Hold sim;
    Hold mesh;
    SW_InitialCondition::MassesComputed computing;
  };

  // The release set-up in two halves: the plan, which changes nothing and
  // may refuse, and the set-up that carries it out. The areas' masses are
  // brought up to date before a plan. With massesOnly the plan stops, quiet,
  // once each area's released mass is known (1 when it cannot be).
  struct ReleasePlan;
  // A script law is asked what it holds (see lawHoldsAtRest) only where a
  // run is set up or goes on (forRun, or askLaw): a count read, a save or a
  // load runs no user code.
  int planRelease(int forRun, ReleasePlan& plan, int massesOnly = 0, int askLaw = 0) const;
  // Whether the friction law holds the release's snow at rest (has a dry
  // part): asked at no speed, as the step splits a law. A law that cannot
  // be asked, or a script not to be run now, holds it.
  bool lawHoldsAtRest(const ReleasePlan& plan, bool runScript) const;
  bool lawHoldsAtRest(const ReleasePlan& plan, int at, const TQ_Vec& x, const TQ_Vec& normal,
                      double N, double e, const sw_friction::UserLaw& law) const;
  // The last answer a script law gave at set-up, and what it was asked.
  struct LawAsked {
    const Symbol* tau = nullptr;
    const Symbol* shear = nullptr;
    const void* mesh = nullptr;
    int at = -1;
    TQ_Vec x, normal;  // where it was asked, on that mesh
    double depth = 0, size = 0, enthalpy = 0, density = 0;
    bool holds = true;
    bool Same(const LawAsked& o) const {
      return tau == o.tau && shear == o.shear && mesh == o.mesh && at == o.at && x == o.x &&
             normal == o.normal && depth == o.depth && size == o.size &&
             enthalpy == o.enthalpy && density == o.density;
    }
  };
  mutable LawAsked _lawAsked;
  // A plan made without running a script law: set when it needed an answer
  // the law has not given (the plan then took _lawAssumedDry).
  mutable int _lawUnheard = 0;
  mutable int _lawAssumedDry = 1;
  // While its attributes are written down (a save) or copied (a clone).
  mutable int _copyingAttributes = 0;
  struct SizeFigures;
  // 0 with the figures a set-up would give now; 1 when none can be planned.
  int plannedFigures(SizeFigures& figures) const;
  // A script law asked at set-up was stopped by Ctrl-C: what it answered is
  // no answer to start a run on.
  mutable int _lawInterrupted = 0;
  // Settings a set-up would refuse, checked quietly: the set-up names them.
  int sizeSettingsRefused() const;
  double releasedMass(int secondary) const;
  void applyParticleSize(const ReleasePlan& plan);
  // Where the shares too light for a particle of their own go.
  void planLightShares(ReleasePlan& plan, const std::vector<int>& owner) const;
  // Places the particles of the shares of areas that contain no cell centre;
  // the number added.
  int placeShares(const ReleasePlan& plan);
  // Takes the cover under the plan's released snow off (enth with it).
  void keepUnreleasedCover(const ReleasePlan& plan, float* cover, float* enth) const;
  // The footprint of loaded particles the settings now make finer.
  void adoptLoadedFootprint(const ReleasePlan& plan);
  // 1 (with a message when report) when an area's density, enthalpy or
  // constant depth is no value its snow can have; kind names the areas.
  int checkAreaSettings(const TQ_List<SW_InitialCondition*>& areas, const char* kind,
                        int report) const;
};
