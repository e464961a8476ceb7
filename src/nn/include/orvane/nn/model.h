#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::nn {

// Every failure of loading or running a network: the message names the file, member,
// operator or tensor concerned.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Backend {
  kXnnpack,   // XNNPACK subgraphs where supported, portable kernels for the rest
  kPortable,  // portable C++ kernels only (the reference path)
};

// Which operators the XNNPACK path runs on kernels of our own: 1x1 convolutions whose filters
// are mostly zeros (the pose detector's; only the nonzero weights are multiplied), dense 1x1
// convolutions and 5x5 depthwise ones (AVX-512 CPUs only: more sums in flight, filters kept in
// cache). Both settings give the same outputs to the bit.
enum class OwnKernels {
  kWhereFaster,  // ours for those operators
  kNone,         // XNNPACK's for every operator it takes (for comparison)
};

// Where the tensors passed between XNNPACK operators live.
enum class ActivationMemory {
  // Each run of XNNPACK operators is one subgraph, and its inner tensors lie in that subgraph's
  // own workspace: fastest, but this XNNPACK version keeps a workspace for good, never shares
  // it, and keeps tensors there far longer than they are read (21 MB for the palm detector).
  kSubgraphWorkspaces,
  // Each XNNPACK operator is its own subgraph (a padding joins the convolution it feeds, a clamp
  // the operator before it, as XNNPACK fuses them) and every tensor lies in the model's arena,
  // placed by lifetime: far less memory for networks with long skip connections (the palm
  // detector's 31.5 MB become 13.1), though some networks run up to a tenth slower.
  kLifetimeArena,
};

// How a run on more than one thread shares its work.
enum class ThreadSharing {
  // A pool of num_threads threads, all of which take part in every step large enough to gain.
  kPool,
  // The calling thread and num_threads - 1 helper threads share our own kernels' tasks; a
  // helper joins a step only when it gets a processor, and a run never waits for one to start.
  // XNNPACK's operators run on the calling thread. For pipelines whose other steps keep the
  // processors partly busy.
  kHelpers,
};

struct ModelOptions {
  // Threads used by one run of the XNNPACK path (the portable kernels use the calling
  // thread only); results are deterministic for a given count and sharing.
  int num_threads = 1;
  ThreadSharing thread_sharing = ThreadSharing::kPool;
  Backend backend = Backend::kXnnpack;
  OwnKernels own_kernels = OwnKernels::kWhereFaster;
  // Names of the output tensors the caller reads; empty means every output of the network.
  // Operators that feed only other outputs are skipped.
  std::vector<std::string> outputs;
  ActivationMemory activations = ActivationMemory::kSubgraphWorkspaces;
  // Gives every operator its own plan step (no multi-operator XNNPACK subgraphs) so that
  // Model::profile() can time each one. Slower; for performance work only.
  bool profile_operators = false;
};

// What Model::profile() times a step by. Process CPU time counts every thread, the pool's
// spinning between steps too, and not the time other processes kept it waiting: the work a
// step costs on one thread. Wall time is what a step takes on several threads.
enum class ProfileClock { kProcessCpu, kWall };

// Time of one plan step: an operator or a group of operators run as one XNNPACK subgraph.
struct StepTime {
  std::string what;      // e.g. "op 12 CONV_2D [1, 64, 64, 48] xnnpack"
  std::string kind;      // operator kind, or "XNNPACK segment" for a multi-operator step
  double median_ms = 0;  // per run, by the clock profile() was given
};

struct TensorInfo {
  std::string name;
  std::vector<int> shape;
  std::size_t element_count() const;
};

// One network of a .task bundle, ready to run. Not safe for concurrent use: give each
// thread its own Model.
class Model {
 public:
  // Loads member `member` (e.g. "hand_detector.tflite") of the bundle at `bundle_path`.
  static std::unique_ptr<Model> load(const std::string& bundle_path, const std::string& member,
                                     const ModelOptions& options = {});
  // Loads a TFLite flatbuffer already in memory; `origin` names it in errors.
  static std::unique_ptr<Model> load_flatbuffer(std::span<const std::byte> tflite,
                                                const std::string& origin,
                                                const ModelOptions& options = {});
  // Loads member `member` of a bundle already in memory; `origin` names the bundle in errors.
  static std::unique_ptr<Model> load_bundle(std::span<const std::byte> bundle,
                                            const std::string& origin, const std::string& member,
                                            const ModelOptions& options = {});
  virtual ~Model() = default;

  virtual const std::vector<TensorInfo>& inputs() const = 0;
  // The kept outputs, in the network's output order (restricted to ModelOptions::outputs).
  virtual const std::vector<TensorInfo>& outputs() const = 0;

  // Float32 input buffer k, laid out as inputs()[k].shape (NHWC), valid until the Model dies.
  virtual std::span<float> input(std::size_t k) = 0;
  virtual void run() = 0;
  // Output k of outputs(), valid until the next run().
  virtual std::span<const float> output(std::size_t k) const = 0;
  // Runs the network `runs` times, timing every plan step by `clock`; returns the median per
  // step.
  virtual std::vector<StepTime> profile(int runs,
                                        ProfileClock clock = ProfileClock::kProcessCpu) = 0;
  // Output by tensor name; throws Error when it is not a kept output.
  std::span<const float> output(const std::string& name) const;
};

}  // namespace orvane::nn
