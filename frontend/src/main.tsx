import "./styles.css";
import { boot } from "./boot/boot";

boot(document.getElementById("root")!);
