// swift-tools-version:5.9
// Two library modules, one importing the other: the real build whose compile steps the stub replays.
import PackageDescription

let package = Package(
    name: "Shapes",
    products: [.library(name: "Layout", targets: ["Layout"])],
    targets: [
        .target(name: "Geometry"),
        .target(name: "Layout", dependencies: ["Geometry"]),
    ]
)
