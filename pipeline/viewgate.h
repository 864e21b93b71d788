// The one switch in front of the views (the monitor, the station list, the
// chart): they show either live traffic or an opened file, never a mix. The
// log, the capture and the counters sit before it and always take live
// traffic.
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

    // Views take the packets of the source shown, in the order added.
    void addView(PacketSink &view) { m_views.push_back(&view); }

    // Where live packets and an opened file's packets come in; each passes
    // on only while its source is the one shown.
    PacketSink &liveInput() { return m_live; }
    PacketSink &fileInput() { return m_file; }

    void show(Source source) { m_shown = source; }
    Source shown() const { return m_shown; }

private:
    class Input final : public PacketSink
    {
    public:
        Input(ViewGate &gate, Source source) : m_gate(gate), m_source(source) {}
        void take(std::span<const Packet> packets) override
        {
            if (m_gate.m_shown != m_source)
                return;
            for (PacketSink *view : m_gate.m_views)
                view->take(packets);
        }

    private:
        ViewGate &m_gate;
        Source m_source;
    };

    std::vector<PacketSink *> m_views;
    Source m_shown = Source::Live;
    Input m_live{*this, Source::Live};
    Input m_file{*this, Source::File};
};

} // namespace korvale
