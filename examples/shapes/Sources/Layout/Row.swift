// Places boxes side by side; the C-callable spacing gives the generated header a declaration.
import Geometry

public func row(of sizes: [Size], spacing: Double = defaultSpacing()) -> [Point] {
    var x = 0.0
    return sizes.map { size in
        defer { x += size.width + spacing }
        return Point(x: x, y: 0)
    }
}

@_cdecl("layout_default_spacing")
public func defaultSpacing() -> Double { 8 }
