// The one gate between the run and its views. The views show either live
// traffic or an opened file, never a mix. A view of the live traffic that
// keeps what it heard (the station list, the messages, the traffic counts,
// the map) takes every live packet, whatever is shown, so that it is whole
// when the window returns from a file; a file shown gets views of its own
// meanwhile. A view of what is shown (the monitor) takes the live packets
// or the file's. The log, the capture and the counters sit before the gate
// and always take live traffic.
#pragma once

#include "packet.h"

#include <vector>

namespace korvale {

class ViewGate
{
public:
    enum class Source { Live, File };

    ViewGate() = default;
    ViewGate(const ViewGate &) = delete;
    ViewGate &operator=(const ViewGate &) = delete;

    // A view of the live traffic for the whole run. Views take each batch
    // in the order they were added, the live ones before the shown ones.
    void addLiveView(PacketSink &view) { m_liveViews.push_back(&view); }
    // A view of the source shown.
    void addView(PacketSink &view) { m_shownViews.push_back(&view); }
    // The opened file's own views, which take its packets while it is
    // shown; nullptr when there are none.
    void setFileViews(PacketSink *views) { m_fileViews = views; }

    // Where live packets and an opened file's packets come in; a file's
    // pass on only while it is shown.
    PacketSink &liveInput() { return m_live; }
    PacketSink &fileInput() { return m_file; }

    void show(Source source) { m_shown = source; }
    Source shown() const { return m_shown; }

private:
    class LiveInput final : public PacketSink
    {
    public:
        explicit LiveInput(ViewGate &gate) : m_gate(gate) {}
        void take(std::span<const Packet> packets) override
        {
            for (PacketSink *view : m_gate.m_liveViews)
                view->take(packets);
            if (m_gate.m_shown == Source::Live)
                m_gate.toShown(packets);
        }

    private:
        ViewGate &m_gate;
    };

    class FileInput final : public PacketSink
    {
    public:
        explicit FileInput(ViewGate &gate) : m_gate(gate) {}
        void take(std::span<const Packet> packets) override
        {
            if (m_gate.m_shown != Source::File)
                return;
            if (m_gate.m_fileViews)
                m_gate.m_fileViews->take(packets);
            m_gate.toShown(packets);
        }

    private:
        ViewGate &m_gate;
    };

    void toShown(std::span<const Packet> packets)
    {
        for (PacketSink *view : m_shownViews)
            view->take(packets);
    }

    std::vector<PacketSink *> m_liveViews;
    std::vector<PacketSink *> m_shownViews;
    PacketSink *m_fileViews = nullptr;
    Source m_shown = Source::Live;
    LiveInput m_live{*this};
    FileInput m_file{*this};
};

} // namespace korvale
