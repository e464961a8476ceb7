#include "orvane/nn/model.h"

#include <pthreadpool.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "depthwise_conv.h"
#include "graph.h"
#include "huge_pages.h"
#include "member_pages.h"
#include "pointwise_conv.h"
#include "portable_kernels.h"
#include "shape_util.h"
#include "sliced_kernel.h"
#include "sparse_conv.h"
#include "task_workers.h"
#include "xnn_segment.h"

namespace orvane::nn {

std::size_t TensorInfo::element_count() const { return shape_elements(shape); }

std::span<const float> Model::output(const std::string& name) const {
  const auto& outs = outputs();
  for (std::size_t k = 0; k < outs.size(); ++k)
    if (outs[k].name == name) return output(k);
  std::string kept;
  for (const auto& o : outs) kept += (kept.empty() ? "" : ", ") + o.name;
  throw Error("no kept output named '" + name + "' (kept: " + kept + ")");
}

namespace {

// Slack after every buffer: XNNPACK may read (not use) up to 16 bytes past the end.
constexpr std::size_t kSlackFloats = 16;
constexpr std::size_t kAlignFloats = 16;

double now_ms(ProfileClock clock) {
  timespec ts;
  clock_gettime(clock == ProfileClock::kWall ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

struct ThreadpoolDeleter {
  void operator()(pthreadpool* p) const { pthreadpool_destroy(p); }
};

// Operators run on kernels of our own, which keep their own copy of the weights.
enum class OwnKernel { kNone, kSparseConv, kPointwiseConv, kDepthwiseConv };

// One step of the plan: a portable operator, one of our own kernels or an XNNPACK segment.
struct Step {
  const Op* op = nullptr;
  const Op* add = nullptr;    // an ADD our 1x1 kernel runs as it stores op's outputs
  int added = -1;             // the ADD's other operand
  const Op* prelu = nullptr;  // a PRELU it runs then
  std::unique_ptr<PortableKernel> kernel;
  std::unique_ptr<XnnSegment> segment;
  std::vector<int> reads, writes;
  bool empty_output = false;  // nothing to compute (a zero dimension)
  OwnKernel own = OwnKernel::kNone;
};

class PlannedModel final : public Model {
 public:
  PlannedModel(Graph graph, const ModelOptions& options) : graph_(std::move(graph)) {
    if (options.num_threads < 1) throw Error(graph_.origin + ": thread count must be at least 1");
    if (options.backend == Backend::kXnnpack && options.num_threads > 1) {
      const auto threads = static_cast<std::size_t>(options.num_threads);
      if (options.thread_sharing == ThreadSharing::kHelpers) {
        workers_ = make_helper_workers(threads - 1);
      } else {
        threadpool_.reset(pthreadpool_create(threads));
        workers_ = make_pool_workers(threadpool_.get());
      }
    }
    select_outputs(options.outputs);
    std::vector<const Op*> kept = prune();
    check_dataflow(kept);
    build_steps(kept, options.backend, options.own_kernels, grouping_for(options));
    allocate();
    share_kernel_scratch();
    weights_.finish();
    release_packed_constants();
  }

  const std::vector<TensorInfo>& inputs() const override { return input_info_; }
  const std::vector<TensorInfo>& outputs() const override { return output_info_; }

  std::span<float> input(std::size_t k) override {
    if (k >= input_info_.size()) throw Error(graph_.origin + ": no input " + std::to_string(k));
    return {data_[graph_.inputs[k]], input_info_[k].element_count()};
  }

  void run() override {
    for (Step& s : steps_) run_step(s);
    yield_pool_threads();
  }

  // The pool's threads spin between steps, so that the next step finds them awake; after the
  // last one they sleep instead of taking a core from the rest of the application.
  void yield_pool_threads() {
    if (!threadpool_) return;
    pthreadpool_parallelize_1d(
        threadpool_.get(), [](void*, std::size_t) {}, nullptr,
        pthreadpool_get_threads_count(threadpool_.get()), PTHREADPOOL_FLAG_YIELD_WORKERS);
  }

  std::vector<StepTime> profile(int runs, ProfileClock clock) override {
    std::vector<std::vector<double>> times(steps_.size());
    for (int r = 0; r < runs; ++r) {
      for (std::size_t i = 0; i < steps_.size(); ++i) {
        const double start = now_ms(clock);
        run_step(steps_[i]);
        times[i].push_back(now_ms(clock) - start);
      }
      yield_pool_threads();
    }
    std::vector<StepTime> result;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      std::sort(times[i].begin(), times[i].end());
      const Step& s = steps_[i];
      const std::vector<const Op*> ops =
          s.segment ? s.segment->ops() : std::vector<const Op*>{s.op};
      StepTime t;
      t.kind = ops.size() == 1 ? op_kind_name(ops[0]->kind) : "XNNPACK segment";
      t.what = "op " + std::to_string(ops.front()->index);
      if (ops.size() > 1) t.what += ".." + std::to_string(ops.back()->index);
      t.what += std::string(" ") + t.kind + " " +
                shape_text(graph_.tensors[ops.back()->outputs[0]].shape) +
                (ops.size() == 1 ? operands_text(*ops[0]) : std::string()) +
                (s.add ? " + op " + std::to_string(s.add->index) + " ADD" : std::string()) +
                (s.prelu ? " + op " + std::to_string(s.prelu->index) + " PRELU" : std::string()) +
                (s.segment                         ? " xnnpack"
                 : s.own == OwnKernel::kSparseConv ? " sparse"
                 : s.own != OwnKernel::kNone       ? " own"
                                                   : " portable");
      t.median_ms = times[i].empty() ? 0.0 : times[i][times[i].size() / 2];
      result.push_back(std::move(t));
    }
    return result;
  }

  // " from [input shape]", and " by [filter shape]" for operators with one, so that a profile
  // tells the work each operator does.
  std::string operands_text(const Op& op) const {
    std::string text = " from " + shape_text(graph_.tensors[op.inputs[0]].shape);
    const bool filtered = op.kind == OpKind::kConv2d || op.kind == OpKind::kDepthwiseConv2d ||
                          op.kind == OpKind::kFullyConnected;
    if (filtered) text += " by " + shape_text(graph_.tensors[op.inputs[1]].shape);
    return text;
  }

  std::span<const float> output(std::size_t k) const override {
    if (k >= output_info_.size()) throw Error(graph_.origin + ": no output " + std::to_string(k));
    return {data_[kept_outputs_[k]], output_info_[k].element_count()};
  }

 private:
  void run_step(Step& s) {
    if (s.segment) {
      s.segment->run();
      return;
    }
    if (s.empty_output) return;
    inputs_scratch_.clear();
    for (int t : s.op->inputs) inputs_scratch_.push_back(t >= 0 ? data_[t] : nullptr);
    if (s.add) inputs_scratch_.push_back(data_[s.added]);
    s.kernel->run(inputs_scratch_, data_[s.writes[0]]);
  }

  TensorInfo info(int t) const { return {graph_.tensors[t].name, graph_.tensors[t].shape}; }

  void select_outputs(const std::vector<std::string>& names) {
    for (int t : graph_.inputs) input_info_.push_back(info(t));
    for (const std::string& name : names) {
      bool found = false;
      for (int t : graph_.outputs) found = found || graph_.tensors[t].name == name;
      if (!found) throw Error(graph_.origin + ": the network has no output named '" + name + "'");
    }
    for (int t : graph_.outputs) {
      if (!names.empty() &&
          std::find(names.begin(), names.end(), graph_.tensors[t].name) == names.end())
        continue;
      if (std::find(kept_outputs_.begin(), kept_outputs_.end(), t) != kept_outputs_.end()) continue;
      kept_outputs_.push_back(t);
      output_info_.push_back(info(t));
    }
  }

  // Operators that some kept output depends on, in file order.
  std::vector<const Op*> prune() const {
    std::vector<bool> needed(graph_.tensors.size(), false);
    for (int t : kept_outputs_) needed[t] = true;
    std::vector<const Op*> kept;
    for (auto it = graph_.ops.rbegin(); it != graph_.ops.rend(); ++it) {
      if (!needed[it->outputs[0]]) continue;
      kept.push_back(&*it);
      for (int t : it->inputs)
        if (t >= 0) needed[t] = true;
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
  }

  void check_dataflow(const std::vector<const Op*>& kept) const {
    std::vector<bool> ready(graph_.tensors.size(), false);
    for (std::size_t t = 0; t < graph_.tensors.size(); ++t)
      ready[t] = graph_.tensors[t].is_constant;
    for (int t : graph_.inputs) ready[t] = true;
    for (const Op* op : kept) {
      for (int t : op->inputs)
        if (t >= 0 && !ready[t])
          throw Error(graph_.op_label(*op) + ": tensor '" + graph_.tensors[t].name +
                      "' is read before any operator writes it");
      const int out = op->outputs[0];
      if (ready[out])
        throw Error(graph_.op_label(*op) + ": tensor '" + graph_.tensors[out].name +
                    "' is written twice or is a model input");
      ready[out] = true;
    }
    for (int t : kept_outputs_)
      if (!ready[t] || graph_.tensors[t].is_constant)
        throw Error(graph_.origin + ": output tensor '" + graph_.tensors[t].name +
                    "' is never computed");
  }

  // kSegments: runs of XNNPACK operators as one subgraph each. kFusedPairs: one operator per
  // subgraph but for the pairs XNNPACK fuses. kOnePerStep: every XNNPACK operator its own
  // subgraph, so that a profile times each one.
  enum class Grouping { kSegments, kFusedPairs, kOnePerStep };

  static Grouping grouping_for(const ModelOptions& options) {
    if (options.profile_operators) return Grouping::kOnePerStep;
    return options.activations == ActivationMemory::kLifetimeArena ? Grouping::kFusedPairs
                                                                   : Grouping::kSegments;
  }

  // True when `op` alone reads `previous`'s output, which is not an output of the network.
  bool only_reader(const Op& previous, const Op& op,
                   const std::vector<std::vector<const Op*>>& readers) const {
    const int t = previous.outputs[0];
    return readers[t].size() == 1 && readers[t][0] == &op &&
           std::find(kept_outputs_.begin(), kept_outputs_.end(), t) == kept_outputs_.end();
  }

  // True when XNNPACK fuses `op` with `previous`, whose only reader it is.
  bool fuses_with(const Op& previous, const Op& op,
                  const std::vector<std::vector<const Op*>>& readers) const {
    if (!only_reader(previous, op, readers) || op.inputs[0] != previous.outputs[0]) return false;
    const bool padded_convolution =
        previous.kind == OpKind::kPad &&
        (op.kind == OpKind::kConv2d || op.kind == OpKind::kDepthwiseConv2d);
    const bool clamp = op.kind == OpKind::kRelu || op.kind == OpKind::kRelu6;
    return padded_convolution || clamp;
  }

  // Multiply-adds below which handing a step to the pool's threads costs more than it saves
  // (pose heavy on two threads: most such convolutions took 1.1-7x their one-thread time).
  static constexpr std::size_t kMinPooledMultiplyAdds = 300'000;

  // Whether a step's work outweighs handing it to other threads. Additions, paddings, resizes
  // and poolings are memory-bound and ran 1.7-5x slower on two threads than on one.
  bool worth_sharing(const std::vector<const Op*>& ops) const {
    for (const Op* op : ops) {
      const std::size_t outputs = graph_.tensors[op->outputs[0]].element_count();
      std::size_t per_output = 0;
      if (op->kind == OpKind::kConv2d || op->kind == OpKind::kFullyConnected) {
        const GraphTensor& filter = graph_.tensors[op->inputs[1]];
        if (!filter.shape.empty() && filter.shape[0] > 0)
          per_output = filter.element_count() / static_cast<std::size_t>(filter.shape[0]);
      } else if (op->kind == OpKind::kDepthwiseConv2d) {
        per_output = static_cast<std::size_t>(op->kernel_h) * op->kernel_w;
      }
      if (outputs * per_output >= kMinPooledMultiplyAdds) return true;
    }
    return false;
  }

  std::unique_ptr<PortableKernel> make_kernel(const Op& op, OwnKernel own,
                                              const PointwiseEpilogue& epilogue) {
    TaskWorkers* workers = worth_sharing({&op}) ? workers_.get() : nullptr;
    switch (own) {
      case OwnKernel::kSparseConv:
        return make_sparse_conv_kernel(graph_, op, workers);
      case OwnKernel::kPointwiseConv:
        return make_pointwise_conv_kernel(graph_, op, epilogue, workers, weights_);
      case OwnKernel::kDepthwiseConv:
        return make_depthwise_conv_kernel(graph_, op, workers, weights_);
      case OwnKernel::kNone:
        break;
    }
    return make_portable_kernel(graph_, op);
  }

  // The residual ADD our 1x1 kernel would run as it stores `op`'s outputs: the next operator,
  // when `op`'s output goes nowhere else.
  const Op* residual_add_after(const std::vector<const Op*>& kept, std::size_t k,
                               const std::vector<std::vector<const Op*>>& readers) const {
    if (k + 1 >= kept.size() || !only_reader(*kept[k], *kept[k + 1], readers)) return nullptr;
    return residual_added_to(graph_, *kept[k], *kept[k + 1]) >= 0 ? kept[k + 1] : nullptr;
  }

  OwnKernel own_kernel_for(const Op& op, const Op* residual_add) const {
    if (sparse_conv_applies(graph_, op)) return OwnKernel::kSparseConv;
    if (pointwise_conv_applies(graph_, op, residual_add ? Residual::kAdded : Residual::kNone))
      return OwnKernel::kPointwiseConv;
    if (depthwise_conv_applies(graph_, op, threadpool_ ? StepThreads::kPool : StepThreads::kCaller))
      return OwnKernel::kDepthwiseConv;
    return OwnKernel::kNone;
  }

  void build_steps(const std::vector<const Op*>& kept, Backend backend, OwnKernels own_kernels,
                   Grouping grouping) {
    // Which steps read each tensor, to tell a segment what must leave it.
    std::vector<std::vector<const Op*>> readers(graph_.tensors.size());
    for (const Op* op : kept)
      for (int t : op->inputs)
        if (t >= 0) readers[t].push_back(op);
    // Our own kernels run between XNNPACK segments on the fast path. Decided once per
    // operator: the checks scan the filters.
    std::vector<OwnKernel> own(kept.size(), OwnKernel::kNone);
    std::vector<const Op*> residual_add(kept.size(), nullptr);
    std::vector<bool> in_xnnpack(kept.size());
    for (std::size_t k = 0; k < kept.size() && backend == Backend::kXnnpack; ++k) {
      if (own_kernels == OwnKernels::kWhereFaster) {
        residual_add[k] = residual_add_after(kept, k, readers);
        own[k] = own_kernel_for(*kept[k], residual_add[k]);
      }
      in_xnnpack[k] = own[k] == OwnKernel::kNone && xnn_supports(graph_, *kept[k]);
    }
    std::size_t i = 0;
    while (i < kept.size()) {
      if (in_xnnpack[i]) {
        std::size_t j = i;
        while (j < kept.size() && in_xnnpack[j] &&
               (j == i || grouping == Grouping::kSegments ||
                (grouping == Grouping::kFusedPairs && j == i + 1 &&
                 fuses_with(*kept[i], *kept[j], readers))))
          ++j;
        std::vector<const Op*> group(kept.begin() + i, kept.begin() + j);
        std::set<const Op*> members(group.begin(), group.end());
        std::vector<int> outside;
        for (const Op* op : group) {
          const int t = op->outputs[0];
          bool leaves =
              std::find(kept_outputs_.begin(), kept_outputs_.end(), t) != kept_outputs_.end();
          for (const Op* r : readers[t]) leaves = leaves || !members.count(r);
          if (leaves) outside.push_back(t);
        }
        Step s;
        s.segment = std::make_unique<XnnSegment>(
            graph_, group, outside, worth_sharing(group) ? threadpool_.get() : nullptr);
        s.reads = s.segment->reads();
        s.writes = s.segment->writes();
        steps_.push_back(std::move(s));
        i = j;
        continue;
      }
      Step s;
      s.op = kept[i];
      s.own = own[i];
      // A residual ADD right after our 1x1 convolution: one pass over the output instead of
      // two, and one hand-off to the pool's threads fewer.
      if (own[i] == OwnKernel::kPointwiseConv) s.add = residual_add[i];
      if (s.add) s.added = residual_added_to(graph_, *kept[i], *s.add);
      // A PRELU after it, as in the palm detector's and the face network's blocks: one pass
      // fewer again.
      const std::size_t last = i + (s.add ? 1 : 0);
      if (own[i] == OwnKernel::kPointwiseConv && last + 1 < kept.size() &&
          only_reader(*kept[last], *kept[last + 1], readers) &&
          prelu_applies_to_output(graph_, *kept[last], *kept[last + 1]))
        s.prelu = kept[last + 1];
      s.kernel = make_kernel(*kept[i], own[i], {s.add, s.prelu});
      for (int t : kept[i]->inputs)
        if (t >= 0 && !graph_.tensors[t].is_constant) s.reads.push_back(t);
      if (s.add) s.reads.push_back(s.added);
      s.writes = (s.prelu ? s.prelu : s.add ? s.add : s.op)->outputs;
      s.empty_output = graph_.tensors[s.writes[0]].element_count() == 0;
      steps_.push_back(std::move(s));
      i += 1 + (steps_.back().add ? 1 : 0) + (steps_.back().prelu ? 1 : 0);
    }
  }

  // Our kernels run one step at a time, so one scratch area serves them all.
  void share_kernel_scratch() {
    std::vector<SlicedKernel*> kernels;
    std::size_t floats = 0;
    for (Step& s : steps_)
      if (auto* kernel = dynamic_cast<SlicedKernel*>(s.kernel.get())) {
        kernels.push_back(kernel);
        floats = std::max(floats, kernel->scratch_floats());
      }
    float* const scratch = weights_.allocate(floats);
    for (SlicedKernel* kernel : kernels) kernel->use_scratch(scratch);
  }

  // Inputs and kept outputs get their own buffers; every other run-time tensor that crosses
  // steps shares one arena, placed greedily (largest first) among tensors whose step
  // intervals overlap.
  void allocate() {
    const std::size_t n = graph_.tensors.size();
    data_.assign(n, nullptr);
    for (std::size_t t = 0; t < n; ++t)
      if (graph_.tensors[t].is_constant)
        data_[t] = const_cast<float*>(graph_.tensors[t].values.data());
    std::set<int> dedicated(graph_.inputs.begin(), graph_.inputs.end());
    dedicated.insert(kept_outputs_.begin(), kept_outputs_.end());
    for (int t : dedicated) {
      own_.emplace_back(graph_.tensors[t].element_count() + kSlackFloats, 0.0f);
      data_[t] = own_.back().data();
    }
    std::map<int, std::pair<int, int>> life;  // tensor -> [first step, last step]
    for (int s = 0; s < static_cast<int>(steps_.size()); ++s) {
      for (int t : steps_[s].writes)
        if (!dedicated.count(t)) life.emplace(t, std::make_pair(s, s));
      for (int t : steps_[s].reads)
        if (!dedicated.count(t) && life.count(t)) life[t].second = s;
    }
    struct Placement {
      int tensor;
      std::size_t size, offset;
    };
    std::vector<Placement> order;
    for (auto& [t, span] : life) {
      const std::size_t size =
          (graph_.tensors[t].element_count() + kSlackFloats + kAlignFloats - 1) / kAlignFloats *
          kAlignFloats;
      order.push_back({t, size, 0});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Placement& a, const Placement& b) { return a.size > b.size; });
    std::vector<Placement> placed;
    std::size_t arena_size = 0;
    for (Placement p : order) {
      const auto [first, last] = life[p.tensor];
      std::vector<std::pair<std::size_t, std::size_t>> busy;
      for (const Placement& q : placed) {
        const auto [qf, ql] = life[q.tensor];
        if (qf <= last && first <= ql) busy.emplace_back(q.offset, q.offset + q.size);
      }
      std::sort(busy.begin(), busy.end());
      std::size_t offset = 0;
      for (auto [b, e] : busy) {
        if (offset + p.size <= b) break;
        offset = std::max(offset, e);
      }
      p.offset = offset;
      arena_size = std::max(arena_size, offset + p.size);
      placed.push_back(p);
    }
    activations_ = HugePageBuffer(arena_size * sizeof(float));
    auto* const arena = reinterpret_cast<float*>(activations_.data());
    for (const Placement& p : placed) data_[p.tensor] = arena + p.offset;
    for (Step& s : steps_)
      if (s.segment) s.segment->bind(data_);
  }

  // Float constants that only XNNPACK's packed weights use are dropped once packed: the
  // network would otherwise hold its weights twice.
  void release_packed_constants() {
    std::vector<bool> needed(graph_.tensors.size(), false);
    for (const Step& s : steps_) {
      const std::vector<int>& read = s.segment ? s.segment->constants_read_at_run()
                                     : s.own != OwnKernel::kNone ? s.reads
                                                                 : s.op->inputs;
      for (int t : read)
        if (t >= 0) needed[t] = true;
    }
    for (std::size_t t = 0; t < graph_.tensors.size(); ++t) {
      GraphTensor& tensor = graph_.tensors[t];
      if (!tensor.is_constant || needed[t]) continue;
      tensor.values = {};
      data_[t] = nullptr;
    }
  }

  Graph graph_;
  std::unique_ptr<pthreadpool, ThreadpoolDeleter> threadpool_;  // none with helpers
  std::unique_ptr<TaskWorkers> workers_;  // after the pool it may use: destroyed before it
  std::vector<TensorInfo> input_info_, output_info_;
  std::vector<int> kept_outputs_;
  WeightArena weights_;  // our kernels' packed weights and scratch
  std::vector<Step> steps_;
  std::vector<std::vector<float>> own_;
  HugePageBuffer activations_;
  std::vector<float*> data_;
  std::vector<const float*> inputs_scratch_;
};

}  // namespace

std::unique_ptr<Model> Model::load_flatbuffer(std::span<const std::byte> tflite,
                                              const std::string& origin,
                                              const ModelOptions& options) {
  return std::make_unique<PlannedModel>(parse_tflite(tflite, origin), options);
}

std::unique_ptr<Model> Model::load(const std::string& bundle_path, const std::string& member,
                                   const ModelOptions& options) {
  const std::string origin = bundle_path + ":" + member;
  // The member's bytes are freed once parsed, before XNNPACK packs the weights.
  Graph graph = parse_tflite(read_member_pages(bundle_path, member).bytes(), origin);
  return std::make_unique<PlannedModel>(std::move(graph), options);
}

std::unique_ptr<Model> Model::load_bundle(std::span<const std::byte> bundle,
                                          const std::string& origin, const std::string& member,
                                          const ModelOptions& options) {
  const std::string member_origin = origin + ":" + member;
  Graph graph = parse_tflite(read_member_pages(bundle, origin, member).bytes(), member_origin);
  return std::make_unique<PlannedModel>(std::move(graph), options);
}

}  // namespace orvane::nn
