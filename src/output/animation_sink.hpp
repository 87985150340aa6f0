// The sink of every animation format: all frames of a run in
// one file, written where the name leads (see resolveOutputTarget) through a TargetFile: a
// file through a temporary file beside it that finish renames over the name, or a device,
// FIFO, socket or standard output as a stream written in place. A file leaves nothing under
// any name after a failure or when the sink goes unfinished; a stream keeps what it was
// given.
//
// Each worker's renderer makes a frame's product (a palette format's levels, a text
// format's group, an encoded format's pixels); commit hands the products in frame order to the
// format's encoder (AnimationEncoder), which appends them to the one file.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "output/atomic_file.hpp"
#include "output/byte_output.hpp"
#include "output/encode_failure.hpp"
#include "output/frame_sink.hpp"
#include "output/output_target.hpp"
#include "output/target_file.hpp"

namespace tarvolk {

// The frames of one run, each a Frame (a product of the sink's renderers), into one file in
// frame order.
template <class Frame>
class AnimationEncoder {
 public:
  virtual ~AnimationEncoder() = default;
  // Writes the head of the file, if the format has one written first. The output must
  // outlive the encoder. Precondition: called once, first.
  virtual std::optional<EncodeFailure> start(ByteOutput& out) = 0;
  // Encodes the next frame; it may take what the frame holds (its buffers), which the frame's
  // next render replaces. Precondition: start succeeded, no failure since.
  virtual std::optional<EncodeFailure> add(Frame& frame) = 0;
  // Writes the rest of the file. Precondition: a frame added, no failure since, called once.
  virtual std::optional<EncodeFailure> finish() = 0;
};

// The failure of a write to out: "write" with its error number (EIO when it has none).
EncodeFailure writeFailureOf(const ByteOutput& out);

// The file of an animation and the failures reported about it, whatever its frames.
class AnimationFile {
 public:
  AnimationFile(std::string name, OutputTarget target, FileCalls calls);

  // Creates the file or opens the stream. Failures: "create", as TargetFile::create.
  std::optional<EncodeFailure> create();
  // Precondition: create succeeded, no commit or failure since.
  ByteOutput& output() { return file_.output(); }
  // Completes the file and reports it as stored under its name, or the failure: "write",
  // "create" (the name cannot take the file, as with a folder in the way; see
  // AtomicFile::commit), after which nothing is left under any name.
  SinkResult commit();
  // Drops the file and reports f, whose reason the result points into until the next call.
  SinkResult fail(const EncodeFailure& f);

 private:
  std::string name_;
  OutputTarget target_;
  TargetFile file_;
  EncodeFailure failure_;  // the last failure, which a result's reason points into
};

// The failure of a file, as an encoder's.
EncodeFailure encodeFailureOf(const StoreFailure& f);

// An animation of Products, each holding `failure`, the reason it could not be rendered
// (std::optional<StoreFailure>).
template <class Product>
class AnimationSink : public ProductSink<Product> {
 public:
  ~AnimationSink() override { endEncoder(); }

  // Ends the file and renames it over its name, reporting it as stored. Failures: "write",
  // "encode", "create" (the name cannot take the file). A run without frames makes no file.
  SinkResult finish() final {
    if (framesCommitted_ == 0) return {};
    std::optional<EncodeFailure> f;
    {
      const CleanupSignalsBlocked blocked;
      f = encoder_->finish();
    }
    endEncoder();
    if (f) return file_.fail(*f);
    return file_.commit();
  }

 protected:
  AnimationSink(std::string name, OutputTarget target, FileCalls calls)
      : file_(std::move(name), std::move(target), calls) {}

  // The format's encoder, or nullptr with why it cannot be made (the encoder module that
  // cannot be loaded).
  virtual std::unique_ptr<AnimationEncoder<Product>> makeEncoder(EncodeFailure& why) = 0;

  std::unique_ptr<Product> makeProduct() override { return std::make_unique<Product>(); }

  // Frame 1 makes the encoder, creates the file and starts the encoder; every frame is
  // encoded. Failures: the product's ("draw", ENOMEM: its image could not be made), the
  // file's ("create", "write") and the encoder's ("write", "encode" with its reason).
  // Nothing is left under any name after one. The encoder's calls run with SIGINT, SIGTERM
  // and SIGHUP blocked, so that the codecs' threads keep them blocked and the interrupt
  // clean-up runs on this thread.
  SinkResult commitProduct(std::int64_t k, Product& frame) final {
    assert(k == framesCommitted_ + 1 && "frames are committed in order");
    if (frame.failure) return fail(encodeFailureOf(*frame.failure));
    std::optional<EncodeFailure> f;
    {
      const CleanupSignalsBlocked blocked;
      if (k == 1) f = start();
      if (!f) f = encoder_->add(frame);
    }
    if (f) return fail(*f);
    framesCommitted_ = k;
    return {};
  }

 private:
  std::optional<EncodeFailure> start() {
    EncodeFailure why;
    encoder_ = makeEncoder(why);
    if (encoder_ == nullptr) return why;
    if (auto f = file_.create()) return f;
    return encoder_->start(file_.output());
  }

  SinkResult fail(const EncodeFailure& f) {
    endEncoder();
    return file_.fail(f);
  }

  // Ends the encoder with the interrupt signals blocked, as a codec's threads may still
  // run as it goes.
  void endEncoder() {
    const CleanupSignalsBlocked blocked;
    encoder_.reset();
  }

  AnimationFile file_;
  std::unique_ptr<AnimationEncoder<Product>> encoder_;  // before file_ goes, as it writes to it
  std::int64_t framesCommitted_ = 0;
};

}  // namespace tarvolk
