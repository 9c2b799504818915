// PushReader: ImageReader's own walk, run over an input that the caller fills. The walk
// runs on a thread of its own, and the two take turns: the caller's call hands the turn
// to the walk, which gives it back when it needs bytes that have not come, has a row
// or a frame of an animation for the caller, or has ended; after an animated file's
// rows it waits for the caller to say whether it takes the frames. Only one of them
// runs at any time, so the walk's results are the caller's to read whenever the caller
// holds the turn.
//
// The input goes back over the image data as a file does: a read through ISA-L that
// fails is done again through zlib from the first IDAT (see IdatRows), so those bytes
// are held until the walk has ended.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "codec/compress/pngzlib.h"
#include "codec/image.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// Thrown inside the walk when the reader is destroyed before the walk ended; never
// leaves the walk's thread.
struct Abandoned {};

// Fed bytes are appended here and taken from the front; taken bytes are let go once
// they are most of what is held.
constexpr size_t CompactAt = 64 * 1024;

}  // namespace

struct PushReader::State {
    // Why the walk gave the turn back.
    // AfterRows: an animated file's rows are out, and the walk waits to learn whether
    // the caller takes its frames (NextFrame) or not (Finish).
    enum class Stop { NotStarted, NeedsInput, Row, AfterRows, Frame, Done, Failed };

    explicit State(const ReadOptions& o) : options(o) {}
    ~State();

    // Caller's side: hands the turn to the walk and waits for it back.
    void Resume();
    void Start();
    void RaiseFailure() const {
        if (stop == Stop::Failed) std::rethrow_exception(failure);
    }

    // Walk's side.
    void Walk();
    void Yield(Stop why);  // gives the turn back and waits for it
    int64_t Read(void* buffer, int64_t count);

    class Input : public TStream {
    public:
        explicit Input(State& s) : state_(s) {}
        int64_t Read(void* buffer, int64_t count) override { return state_.Read(buffer, count); }
        void Write(const void*, int64_t) override { throw EWriteError(platform_text::StreamWriteError); }
        // Forward by reading; back over the bytes still held.
        int64_t Seek(int64_t offset) override {
            if (offset < 0) {
                if (state_.position + offset >= state_.inputStart) state_.position += offset;
                return state_.position;
            }
            uint8_t skipped[4096];
            while (offset > 0) {
                const int64_t got = Read(skipped, std::min<int64_t>(offset, sizeof skipped));
                if (got <= 0) break;
                offset -= got;
            }
            return state_.position;
        }
        int64_t Position() const override { return state_.position; }

    private:
        State& state_;
    };

    ReadOptions options;
    std::mutex mutex;
    std::condition_variable turnChanged;
    bool walkHasTurn = false;
    std::thread thread;

    // The input: bytes fed from inputStart on (offsets in the file); the walk reads at
    // position. Bytes from keepFrom on are held while the image data may be read again.
    size_t Available() const { return input.size() - static_cast<size_t>(position - inputStart); }
    void LetGoOfTaken();
    std::vector<uint8_t> input;
    int64_t inputStart = 0;
    int64_t position = 0;
    int64_t keepFrom = INT64_MAX;
    size_t wanted = 0;      // bytes the waiting walk asks for
    bool inputEnded = false;
    bool abandoned = false;
    bool draining = false;  // Finish: rows are passed over, not handed out
    bool framesWanted = false;  // NextFrame: rows not taken are passed over

    // What the walk found, the caller's to read while it holds the turn.
    Stop stop = Stop::NotStarted;
    bool rowTaken = false;
    std::span<const uint8_t> row;
    bool headerReady = false;
    ImageInfo info;
    size_t rowBytes = 0;
    std::vector<uint8_t> palette, transparency;
    std::vector<Chunk> chunks;
    bool animated = false, defaultIsFirst = false;
    uint32_t frameCount = 0, plays = 0;
    FrameControl firstControl{};
    std::optional<Frame> frame;
    bool frameTaken = false;
    std::exception_ptr failure;
};

PushReader::State::~State() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        abandoned = true;
        walkHasTurn = true;
    }
    turnChanged.notify_all();
    thread.join();
}

void PushReader::State::Start() {
    try {
        thread = std::thread([this] { Walk(); });
    } catch (const std::system_error&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
}

void PushReader::State::Resume() {
    if (stop == Stop::Done || stop == Stop::Failed) return;
    if (stop == Stop::NotStarted) Start();
    std::unique_lock<std::mutex> lock(mutex);
    walkHasTurn = true;
    turnChanged.notify_all();
    turnChanged.wait(lock, [this] { return !walkHasTurn; });
}

void PushReader::State::Yield(Stop why) {
    // Abandoned, the walk only unwinds: the reader may catch this and try again (a read
    // through zlib after ISA-L), and must not wait for a turn that never comes.
    if (abandoned) throw Abandoned{};
    std::unique_lock<std::mutex> lock(mutex);
    stop = why;
    walkHasTurn = false;
    turnChanged.notify_all();
    turnChanged.wait(lock, [this] { return walkHasTurn; });
    if (abandoned) throw Abandoned{};
}

int64_t PushReader::State::Read(void* buffer, int64_t count) {
    if (abandoned) throw Abandoned{};
    if (count <= 0) return 0;
    // A read asks for all it wants, as from a file: it waits until that many bytes
    // are in, or the input has ended.
    while (Available() < static_cast<uint64_t>(count) && !inputEnded) {
        wanted = static_cast<size_t>(count);
        Yield(Stop::NeedsInput);
    }
    if (abandoned) throw Abandoned{};
    const size_t n = std::min(Available(), static_cast<size_t>(count));
    if (n > 0) std::memcpy(buffer, input.data() + (position - inputStart), n);
    position += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
}

void PushReader::State::LetGoOfTaken() {
    const auto done = static_cast<size_t>(std::min(position, keepFrom) - inputStart);
    if (done < CompactAt || done * 2 < input.size()) return;
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(done));
    inputStart += static_cast<int64_t>(done);
}

void PushReader::State::Walk() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        turnChanged.wait(lock, [this] { return walkHasTurn; });
    }
    Stop end = Stop::Done;
    Input stream(*this);
    std::unique_ptr<ImageReader> reader;
    try {
        if (abandoned) throw Abandoned{};
        reader.reset(new ImageReader(stream, options));
        // The reader stands at the first IDAT's data, where a read through ISA-L that
        // fails starts again.
        if (BuildInflateLibrary() == InflateLibrary::Isal) keepFrom = position;
        info = reader->Info();
        rowBytes = reader->RowBytes();
        palette = reader->Palette();
        transparency = reader->Transparency();
        chunks = reader->Chunks();
        animated = reader->Animated();
        frameCount = reader->FrameCount();
        plays = reader->Plays();
        defaultIsFirst = reader->DefaultImageIsFirstFrame();
        firstControl = reader->FirstFrameControl();
        headerReady = true;
        for (uint32_t y = 0; y < info.height && !draining && !framesWanted; ++y) {
            row = reader->NextRow();
            rowTaken = false;
            Yield(Stop::Row);
        }
        row = {};
        if (animated && !draining) {
            if (!framesWanted) Yield(Stop::AfterRows);
            while (!draining) {
                frame = reader->NextFrame();
                if (!frame) break;
                frameTaken = false;
                Yield(Stop::Frame);
            }
            frame.reset();
        }
        reader->Finish();
    } catch (const Abandoned&) {
        end = Stop::Done;
    } catch (...) {
        failure = std::current_exception();
        end = Stop::Failed;
    }
    // What was read up to the end or the failure, as ImageReader's Chunks() has it.
    if (reader) chunks = reader->Chunks();
    reader.reset();
    std::lock_guard<std::mutex> lock(mutex);
    stop = end;
    walkHasTurn = false;
    turnChanged.notify_all();
}

PushReader::PushReader(const ReadOptions& options) : state_(std::make_unique<State>(options)) {}

PushReader::~PushReader() = default;

void PushReader::Feed(std::span<const uint8_t> bytes) {
    State& s = *state_;
    s.RaiseFailure();
    if (s.inputEnded) throw EPngError(pnglang::EPNGPushInputEndedText);
    if (bytes.empty() || s.stop == State::Stop::Done) return;
    try {
        s.LetGoOfTaken();
        s.input.insert(s.input.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
    // A row not yet handed out waits for NextRow; a walk waiting for more bytes than
    // have come waits on.
    const bool waiting = s.stop == State::Stop::NeedsInput && s.Available() < s.wanted;
    const bool rowWaiting = s.stop == State::Stop::Row && !s.rowTaken;
    const bool frameWaiting = (s.stop == State::Stop::Frame && !s.frameTaken) || s.stop == State::Stop::AfterRows;
    if (!waiting && !rowWaiting && !frameWaiting) s.Resume();
    s.RaiseFailure();
}

bool PushReader::HeaderReady() const { return state_->headerReady; }

const ImageInfo& PushReader::Info() const {
    if (!state_->headerReady) throw EPNGHeaderNotPresent(pnglang::EPNGHeaderNotPresentText);
    return state_->info;
}

const std::vector<uint8_t>& PushReader::Palette() const { return state_->palette; }
const std::vector<uint8_t>& PushReader::Transparency() const { return state_->transparency; }
const std::vector<Chunk>& PushReader::Chunks() const { return state_->chunks; }
size_t PushReader::RowBytes() const { return state_->rowBytes; }

std::optional<std::span<const uint8_t>> PushReader::NextRow() {
    State& s = *state_;
    s.RaiseFailure();
    if (s.stop == State::Stop::Row && s.rowTaken) s.Resume();
    s.RaiseFailure();
    if (s.stop != State::Stop::Row || s.rowTaken) return std::nullopt;
    s.rowTaken = true;
    return s.row;
}

bool PushReader::Animated() const { return state_->animated; }
uint32_t PushReader::FrameCount() const { return state_->frameCount; }
uint32_t PushReader::Plays() const { return state_->plays; }
bool PushReader::DefaultImageIsFirstFrame() const { return state_->defaultIsFirst; }
const FrameControl& PushReader::FirstFrameControl() const { return state_->firstControl; }

std::optional<Frame> PushReader::NextFrame() {
    State& s = *state_;
    s.RaiseFailure();
    if (!s.headerReady || !s.animated) return std::nullopt;
    s.framesWanted = true;
    const bool frameGone = s.stop == State::Stop::Frame && s.frameTaken;
    if (s.stop == State::Stop::Row || s.stop == State::Stop::AfterRows || frameGone) s.Resume();
    s.RaiseFailure();
    if (s.stop != State::Stop::Frame || s.frameTaken) return std::nullopt;
    s.frameTaken = true;
    return std::move(s.frame);
}

bool PushReader::Done() const { return state_->stop == State::Stop::Done; }

void PushReader::EndInput() {
    State& s = *state_;
    s.inputEnded = true;
    if (s.stop == State::Stop::NotStarted || s.stop == State::Stop::NeedsInput) s.Resume();
    s.RaiseFailure();
}

void PushReader::Finish() {
    State& s = *state_;
    s.inputEnded = true;
    s.draining = true;
    while (s.stop != State::Stop::Done && s.stop != State::Stop::Failed) s.Resume();
    s.RaiseFailure();
}

}  // namespace pngcodec
